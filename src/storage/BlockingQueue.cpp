#include "BlockingQueue.h"

namespace zorv {

BlockingQueue::BlockingQueue(const QString& label) : name(label) {
    pool.setObjectName(label);
    // One thread is what makes the queue serial.
    pool.setMaxThreadCount(1);
}

BlockingQueue::~BlockingQueue() { pool.waitForDone(); }

}  // namespace zorv
