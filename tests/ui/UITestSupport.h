#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>

#include "Widgets.h"

namespace zorv::fake {

// Runs the event loop until the condition holds or a second has passed; answers the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 1000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The texts of the labels the owner can see inside `root`.
inline std::vector<std::string> visibleTexts(QWidget* root) {
    std::vector<std::string> texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
    return texts;
}

inline bool showsText(QWidget* root, const std::string& text) {
    for (const auto& shown : visibleTexts(root))
        if (shown == text) return true;
    return false;
}

inline bool shown(QWidget* widget, QWidget* root) { return widget && widget->isVisibleTo(root); }

}  // namespace zorv::fake
