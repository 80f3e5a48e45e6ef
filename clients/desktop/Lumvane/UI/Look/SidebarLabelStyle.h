// How every label of the sidebar list is drawn: the row's symbol centred in a
// fixed-width frame so all titles line up, then the title. The symbol is in the
// tint colour, or in the text colour on the emphasised selected row.
#pragma once

#include <QStyledItemDelegate>

namespace lumvane::app {

class SidebarLabelStyle : public QStyledItemDelegate {
    Q_OBJECT

  public:
    // The item data role holding a row's symbol name.
    static constexpr int SymbolRole = Qt::UserRole + 0x5100;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Whether a row is drawn on the emphasised background (selected in the
    // focused, active view).
    static bool increasedProminence(const QStyleOptionViewItem& option);
    static int iconFrameWidth();
    static int spacing();
};

}  // namespace lumvane::app
