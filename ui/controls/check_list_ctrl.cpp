// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/check_list_ctrl.h"

#include "ui/controls/check_list_accessible.h"
#include "ui/controls/control_button.h"
#include "ui/controls/path_elide.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStyleOptionHeader>

#include <cmath>

namespace {

// Space above and below a row's text.
constexpr int kRowTextMargin = 2;

// Draws each cell as usual (a path shortened so its file name shows), then,
// with grid lines on, its right and bottom edge: together the lines of a grid.
class ListDelegate final : public QStyledItemDelegate {
public:
    explicit ListDelegate(CCheckListCtrl* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != m_list->pathColumn() || !option->text.size())
            return;
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget);
        // The style's own text margins, both sides.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        option->text = elidePath(option->text, option->fontMetrics, text.width() - 2 * margin);
        // Shortened here to fit: the style must not shorten it again (in
        // the middle, through the file name) for a pixel of rounding.
        option->textElideMode = Qt::ElideNone;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Room for the whole of the font's height, descenders included, and
        // for the grid line under it, at any scale: the style's own hint can
        // leave the bottom row of pixels to the line.
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetricsF metrics(index.data(Qt::FontRole).isValid()
                                        ? index.data(Qt::FontRole).value<QFont>() : option.font);
        const int text = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
        hint.setHeight(std::max(hint.height(), text + 2 * kRowTextMargin + 1));
        return hint;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_list->gridLines())
            return;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }

private:
    CCheckListCtrl* m_list;
};

int indexOfItem(const QTreeWidgetItem* item)
{
    if (!item)
        return 0;
    const QVariant state = item->data(0, Qt::CheckStateRole);
    if (!state.isValid())
        return 0;
    return state.toInt() == Qt::Checked ? 2 : 1;
}

} // namespace

CCheckHeadCtrl::CCheckHeadCtrl(CCheckListCtrl* list)
    : QHeaderView(Qt::Horizontal, list)
    , m_list(list)
{
    // Clicks are never turned into sorting.
    setSortIndicatorShown(false);
    // The box is reached from the keyboard too, and shows when it has the focus.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QHeaderView::sectionClicked, this, &CCheckHeadCtrl::OnHeaderClicked);
}

void CCheckHeadCtrl::setImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    m_imageIndex = index;
    viewport()->update();
}

void CCheckHeadCtrl::setImages(const QPixmap& strip)
{
    for (int cell = 0; cell < 3; ++cell)
        m_images[cell] = strip.copy(cell * 16, 0, 16, 16);
}

void CCheckHeadCtrl::OnHeaderClicked(int section)
{
    if (section != 0)
        return;
    const int index = m_imageIndex == 1 ? 2 : 1;
    setImageIndex(index);
    const int rows = m_list->topLevelItemCount();
    for (int row = 0; row < rows; ++row)
        m_list->setStateImageIndex(row, index == 2 ? 2 : 1);
}

void CCheckHeadCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (logicalIndex != 0 || m_imageIndex <= 0 || m_imageIndex > 2) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Section 0 carries the box left of its caption, like any header image.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    opt.icon = QIcon(m_images[m_imageIndex]);
    opt.iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    if (hasFocus()) {
        // A dotted frame inside the section, as the face buttons show focus
        // (drawn after the style, which may leave a clip of its own).
        painter->save();
        painter->setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(2, 2, -3, -3));
        painter->restore();
    }
}

void CCheckHeadCtrl::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (m_imageIndex > 0 && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        OnHeaderClicked(0);
        event->accept();
        return;
    }
    QHeaderView::keyPressEvent(event);
}

void CCheckHeadCtrl::focusInEvent(QFocusEvent* event)
{
    QHeaderView::focusInEvent(event);
    viewport()->update();
}

void CCheckHeadCtrl::focusOutEvent(QFocusEvent* event)
{
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

CCheckListCtrl::CCheckListCtrl(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new ListDelegate(this));
    static const bool accessible = (QAccessible::installFactory(checkListAccessible), true);
    (void)accessible;
    m_header = new CCheckHeadCtrl(this);
    setHeader(m_header);
    // The view makes its header clickable only for sorting; the tick-all box
    // needs clicks without sorting.
    m_header->setSectionsClickable(true);

    QAbstractItemModel* m = model();
    connect(m, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& under, int first, int last) {
        if (!under.isValid())
            rowsInsertedAt(first, last);
    });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& under, int first, int last) {
        if (!under.isValid())
            rowsRemovedAt(first, last);
    });
    connect(m, &QAbstractItemModel::rowsMoved, this, &CCheckListCtrl::resyncRows);
    connect(m, &QAbstractItemModel::layoutChanged, this, &CCheckListCtrl::resyncRows);
    connect(m, &QAbstractItemModel::modelReset, this, &CCheckListCtrl::resyncRows);
    connect(m, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                if (!from.parent().isValid())
                    rowDataChanged(from.row(), to.row(), roles);
            });
    // Selection and focus changes are row state changes as well.
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CCheckListCtrl::OnRowStateChanged);
    connect(this, &QTreeWidget::currentItemChanged, this, &CCheckListCtrl::OnRowStateChanged);
}

CCheckListCtrl::~CCheckListCtrl()
{
    // The base destructor still resets the model, and its signals must not
    // reach the slots of a list that is already gone.
    if (QAbstractItemModel* m = model())
        disconnect(m, nullptr, this, nullptr);
}

void CCheckListCtrl::setGridLines(bool on)
{
    if (on == m_gridLines)
        return;
    m_gridLines = on;
    viewport()->update();
}

void CCheckListCtrl::setPathColumn(int column)
{
    m_pathColumn = column;
    viewport()->update();
}

bool CCheckListCtrl::AttachHeaderBox()
{
    if (m_headerReady)
        return true;
    m_headerImages = QPixmap::fromImage(CControlButton::loadBitmap(292));
    if (!m_headerImages.isNull()) {
        // Magenta is the strip's mask colour.
        m_headerImages.setMask(m_headerImages.createMaskFromColor(QColor(255, 0, 255)));
    }
    m_header->setImages(m_headerImages);
    m_header->setImageIndex(1);
    m_headerReady = true;
    return true;
}

int CCheckListCtrl::cellWidthFor(int column, const QString& text) const
{
    const QStyle* s = style();
    const int margin = s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int width = fontMetrics().horizontalAdvance(text) + 2 * margin + 1 + 2;
    if (column == 0) {
        width += s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this)
            + 2 * s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 2;
    }
    return width;
}

int CCheckListCtrl::stateImageIndex(int row) const
{
    return indexOfItem(topLevelItem(row));
}

void CCheckListCtrl::setStateImageIndex(int row, int index)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    if (indexOfItem(item) == index) {
        // An unchanged write still notifies, as the list view would.
        OnRowStateChanged();
        return;
    }
    if (index == 0)
        item->setData(0, Qt::CheckStateRole, QVariant());
    else
        item->setCheckState(0, index == 2 ? Qt::Checked : Qt::Unchecked);
}

void CCheckListCtrl::OnRowStateChanged()
{
    if (!m_headerReady)
        return;
    // Rows without a box count as ticked.
    m_header->setImageIndex(m_untickedRows == 0 ? 2 : 1);
}

void CCheckListCtrl::resyncRows()
{
    const int rows = topLevelItemCount();
    m_rowIndex.assign(rows, 0);
    m_untickedRows = 0;
    for (int row = 0; row < rows; ++row) {
        m_rowIndex[row] = static_cast<signed char>(stateImageIndex(row));
        m_untickedRows += m_rowIndex[row] == 1;
    }
}

void CCheckListCtrl::rowsInsertedAt(int first, int last)
{
    if (first < 0 || first > static_cast<int>(m_rowIndex.size())) {
        resyncRows();
        return;
    }
    std::vector<signed char> added;
    for (int row = first; row <= last; ++row) {
        added.push_back(static_cast<signed char>(stateImageIndex(row)));
        m_untickedRows += added.back() == 1;
    }
    m_rowIndex.insert(m_rowIndex.begin() + first, added.begin(), added.end());
}

void CCheckListCtrl::rowsRemovedAt(int first, int last)
{
    if (first < 0 || last >= static_cast<int>(m_rowIndex.size())) {
        resyncRows();
        return;
    }
    for (int row = first; row <= last; ++row)
        m_untickedRows -= m_rowIndex[row] == 1;
    m_rowIndex.erase(m_rowIndex.begin() + first, m_rowIndex.begin() + last + 1);
}

void CCheckListCtrl::rowDataChanged(int first, int last, const QList<int>& roles)
{
    if (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole))
        return;   // a text change is not a state change
    if (last >= static_cast<int>(m_rowIndex.size())) {
        resyncRows();
    } else {
        for (int row = first; row <= last; ++row) {
            const auto now = static_cast<signed char>(stateImageIndex(row));
            m_untickedRows += (now == 1) - (m_rowIndex[row] == 1);
            m_rowIndex[row] = now;
        }
    }
    OnRowStateChanged();
}
