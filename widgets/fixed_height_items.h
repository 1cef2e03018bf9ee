// SPDX-License-Identifier: GPL-3.0-or-later
// List items of one fixed height, as a combo box's item height sets them.
#pragma once

#include <QStyledItemDelegate>

namespace ondrava {

class FixedHeightItems : public QStyledItemDelegate {
  public:
    FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

  private:
    int height_;
};

} // namespace ondrava
