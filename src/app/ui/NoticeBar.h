#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace zorv {

class ViewModel;
namespace Widgets {
class MessageRowWidget;
}

// The model's one notice with a Dismiss button, at the foot of both settings tabs; takes no space
// while there is no notice.
class NoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBar(ViewModel& model, QWidget* parent = nullptr);

    QLabel* textLabel() const;
    QPushButton* dismissButton() const { return dismiss_; }

private:
    void sync();

    ViewModel& model_;
    Widgets::MessageRowWidget* row_;
    QPushButton* dismiss_;
};

}  // namespace zorv
