/*
 * Adds a fixed size hint and custom painting to QAbstractButton, which holds the checked state.
 */
#pragma once

#include <QAbstractButton>

namespace zorv {

// An on/off switch.
class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorv
