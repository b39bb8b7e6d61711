/*
 * Shows the model's notice above nothing but a Dismiss button, and hides itself when there is
 * none. Dismiss only clears the notice in the model; text and visibility are set in sync(), which
 * runs once at construction and again on each changed signal.
 */
#include "NoticeBar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ViewModel.h"
#include "Widgets.h"

namespace zorv {

using namespace Widgets;
using ViewRules::Tint;

NoticeBar::NoticeBar(ViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("noticeBar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(0, this));
    auto* rowHolder = new QWidget(this);
    auto* row = new QHBoxLayout(rowHolder);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(8);
    row_ = new MessageRowWidget({{"info.circle.fill", Tint::accent}, ""}, Symbols::calloutFont(), 8, rowHolder);
    dismiss_ = borderlessButton("Dismiss", rowHolder);
    row->addWidget(row_, 1);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    column->addWidget(rowHolder);
    connect(dismiss_, &QPushButton::clicked, this, [this] { model_.setNotice(std::nullopt); });
    connect(&model_, &ViewModel::changed, this, &NoticeBar::sync);
    sync();
}

QLabel* NoticeBar::textLabel() const { return row_->textLabel(); }

void NoticeBar::sync() {
    const auto notice = model_.notice();
    // Without a notice the row keeps its last text, which goes unseen because the whole bar is
    // hidden.
    if (notice) row_->setRow({{"info.circle.fill", Tint::accent}, *notice});
    setVisible(notice.has_value());
}

}  // namespace zorv
