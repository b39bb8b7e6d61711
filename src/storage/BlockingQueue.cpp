#include "BlockingQueue.h"

namespace zorv {

BlockingQueue::BlockingQueue(const QString& label) : name_(label) {
    pool_.setObjectName(label);
    // One thread is what makes the queue serial.
    pool_.setMaxThreadCount(1);
}

BlockingQueue::~BlockingQueue() { pool_.waitForDone(); }

}  // namespace zorv
