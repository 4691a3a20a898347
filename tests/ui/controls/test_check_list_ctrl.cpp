// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/check_list_ctrl.h"
#include "ui/controls/control_button.h"

#include <QAccessible>
#include <QApplication>
#include <QRandomGenerator>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A list as the main window sets it up: three columns, rows with boxes.
struct List {
    CCheckListCtrl list;

    explicit List(int rows, bool ticked = true)
    {
        list.setColumnCount(3);
        list.setHeaderLabels({QStringLiteral("File"), QStringLiteral("Format"), QStringLiteral("Time")});
        list.resize(400, 300);
        addRows(rows, ticked);
    }
    void addRows(int rows, bool ticked)
    {
        for (int i = 0; i < rows; ++i) {
            auto* item = new QTreeWidgetItem({QStringLiteral("clip%1.mp4").arg(i)});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            list.addTopLevelItem(item);
            list.setRowChecked(list.topLevelItemCount() - 1, ticked);
        }
    }
    // A click where a user would click: on the box of header section 0, on
    // another section, on a row's box.
    void clickHeaderSection(int section)
    {
        QHeaderView* header = list.header();
        const QPoint at(header->sectionViewportPosition(section) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    void clickRowBox(int row)
    {
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = list.visualItemRect(list.topLevelItem(row));
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
    }
    std::vector<int> rowIndices() const
    {
        std::vector<int> out;
        for (int row = 0; row < list.topLevelItemCount(); ++row)
            out.push_back(list.stateImageIndex(row));
        return out;
    }
};

// The header rule written out as stated: scan for the first row whose
// index is exactly 1.
int headerAfterRowChange(const CCheckListCtrl& list)
{
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (list.stateImageIndex(row) == 1)
            return 1;
    return 2;
}

} // namespace

TEST(HeaderStrip, PixelsAreTheThreeCellsOfTheBoxPicture)
{
    const QImage strip = CControlButton::loadBitmap(292);
    ASSERT_EQ(strip.size(), QSize(48, 16));
    EXPECT_EQ(strip.format(), QImage::Format_Indexed8);

    const QRgb magenta = qRgb(255, 0, 255), white = qRgb(255, 255, 255), grey = qRgb(134, 134, 134),
               black = qRgb(4, 4, 4), light = qRgb(192, 192, 192);
    // The tick inside the 9 x 9 interior: {row, first column, last column}.
    const int tick[][3] = {{1, 7, 7}, {2, 6, 7}, {3, 1, 1}, {3, 5, 7}, {4, 1, 2},
                           {4, 4, 6}, {5, 1, 5}, {6, 2, 4}, {7, 3, 3}};
    auto ticked = [&](int r, int c) {
        for (const auto& run : tick)
            if (run[0] == r && c >= run[1] && c <= run[2])
                return true;
        return false;
    };
    for (int cell = 0; cell < 3; ++cell) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                SCOPED_TRACE(testing::Message() << "cell " << cell << " x " << x << " y " << y);
                const QRgb pixel = strip.pixel(cell * 16 + x, y);
                const int bx = x - 3, by = y - 2;   // box coordinates, 13 x 13
                if (cell == 0 || bx < 0 || by < 0 || bx > 12 || by > 12) {
                    EXPECT_EQ(pixel, magenta);
                } else if (by == 12 || bx == 12) {
                    EXPECT_EQ(pixel, white);   // outer bottom and right, corners included
                } else if (by == 0 || bx == 0) {
                    EXPECT_EQ(pixel, grey);    // outer top and left
                } else if (by == 11 || bx == 11) {
                    EXPECT_EQ(pixel, light);   // inner bottom and right
                } else if (by == 1 || bx == 1) {
                    EXPECT_EQ(pixel, black);   // inner top and left
                } else {
                    const bool tickPixel = cell == 2 && ticked(by - 2, bx - 2);
                    EXPECT_EQ(pixel, tickPixel ? black : white);
                }
            }
        }
    }
}

TEST(CheckListCtrl, HeaderBoxStartsUntickedAndAttachesOnce)
{
    List l(3);
    // Before the box is attached, row changes leave the header alone.
    EXPECT_FALSE(l.list.m_headerReady);
    l.list.setRowChecked(0, false);
    EXPECT_EQ(l.list.headerImageIndex(), 0);

    EXPECT_TRUE(l.list.AttachHeaderBox());
    EXPECT_EQ(l.list.headerImageIndex(), 1);   // whatever the rows hold
    l.list.setRowChecked(0, true);
    EXPECT_EQ(l.list.headerImageIndex(), 2);

    // A second call changes nothing.
    EXPECT_TRUE(l.list.AttachHeaderBox());
    EXPECT_EQ(l.list.headerImageIndex(), 2);
}

TEST(CheckListCtrl, HeaderClicksTickAndUntickEveryRow)
{
    List empty(0);
    empty.list.AttachHeaderBox();
    empty.list.show();
    empty.clickHeaderSection(0);
    EXPECT_EQ(empty.list.headerImageIndex(), 2);   // flips, touches no row
    empty.clickHeaderSection(0);
    EXPECT_EQ(empty.list.headerImageIndex(), 1);

    List l(4, false);
    l.list.AttachHeaderBox();
    l.list.show();
    l.clickHeaderSection(0);
    EXPECT_EQ(l.list.headerImageIndex(), 2);
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{2, 2, 2, 2}));
    l.clickHeaderSection(0);
    EXPECT_EQ(l.list.headerImageIndex(), 1);
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{1, 1, 1, 1}));

    // Any other section does nothing.
    l.clickHeaderSection(1);
    l.clickHeaderSection(2);
    EXPECT_EQ(l.list.headerImageIndex(), 1);
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{1, 1, 1, 1}));
}

TEST(CheckListCtrl, HeaderFollowsRowsTickedByHand)
{
    List l(3);
    l.list.AttachHeaderBox();
    l.list.show();
    l.clickRowBox(1);
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(l.list.headerImageIndex(), 1);
    l.clickRowBox(1);
    EXPECT_EQ(l.list.headerImageIndex(), 2);

    // Space on the current row ticks as well.
    l.list.setCurrentItem(l.list.topLevelItem(2));
    l.list.setFocus();
    QTest::keyClick(&l.list, Qt::Key_Space);
    EXPECT_EQ(l.list.stateImageIndex(2), 1);
    EXPECT_EQ(l.list.headerImageIndex(), 1);
}

// The tick-all box is reached with Tab from the rows and flipped with Space
// or Enter, like a click on it.
TEST(CheckListCtrl, HeaderBoxFromTheKeyboard)
{
    List l(3, false);
    l.list.AttachHeaderBox();
    l.list.show();
    QApplication::setActiveWindow(&l.list);
    l.list.setFocus();
    CCheckHeadCtrl* header = l.list.checkHeader();
    for (int i = 0; i < 10 && !header->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(header->hasFocus());
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(l.list.headerImageIndex(), 2);
    if (const char* dir = std::getenv("VELTRANE_SCREENSHOT_DIR"))
        l.list.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/check_list_header_focus.png"));
    QTest::keyClick(header, Qt::Key_Return);
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(l.list.headerImageIndex(), 1);
}

TEST(CheckListCtrl, InsertingAndDeletingRowsWaitForTheNextRowChange)
{
    List l(2);
    l.list.AttachHeaderBox();
    l.list.setRowChecked(0, true);
    ASSERT_EQ(l.list.headerImageIndex(), 2);

    // An unticked row arriving does not change the box by itself...
    auto* item = new QTreeWidgetItem({QStringLiteral("late.mp4")});
    item->setCheckState(0, Qt::Unchecked);
    l.list.addTopLevelItem(item);
    EXPECT_EQ(l.list.headerImageIndex(), 2);
    // ...the next state change does, selection included.
    l.list.topLevelItem(0)->setSelected(true);
    EXPECT_EQ(l.list.headerImageIndex(), 1);

    // Deleting the only unticked row: again only at the next change.
    delete l.list.takeTopLevelItem(2);
    EXPECT_EQ(l.list.headerImageIndex(), 1);
    l.list.setRowChecked(1, true);
    EXPECT_EQ(l.list.headerImageIndex(), 2);

    // Rows ticked as they are added leave the box ticked.
    l.addRows(5, true);
    EXPECT_EQ(l.list.headerImageIndex(), 2);
    // A row without a box counts as ticked.
    l.list.setStateImageIndex(3, 0);
    EXPECT_EQ(l.list.stateImageIndex(3), 0);
    EXPECT_EQ(l.list.headerImageIndex(), 2);
}

// The header's shortcut (a count of unticked rows) must give exactly what
// the row-by-row rescan gives, after every change, whatever the order.
TEST(CheckListCtrl, HeaderMatchesTheRescanRuleUnderRandomChanges)
{
    List l(0);
    l.list.AttachHeaderBox();
    QRandomGenerator random(7);
    for (int step = 0; step < 3000; ++step) {
        const int rows = l.list.topLevelItemCount();
        const int before = l.list.headerImageIndex();
        const int action = random.bounded(6);
        switch (action) {
        case 0: l.addRows(1 + random.bounded(3), random.bounded(2)); break;   // each row ticked or unticked
        case 1:
            if (rows)
                delete l.list.takeTopLevelItem(random.bounded(rows));
            break;
        case 2: l.list.checkHeader()->OnHeaderClicked(0); break;
        case 3:
            if (rows) {
                QTreeWidgetItem* item = l.list.topLevelItem(random.bounded(rows));
                item->setSelected(!item->isSelected());
            }
            break;
        default:
            if (rows)
                l.list.setStateImageIndex(random.bounded(rows), random.bounded(3));
            break;
        }
        if (action == 1 || (action == 3 && !rows) || (action >= 4 && !rows))
            ASSERT_EQ(l.list.headerImageIndex(), before) << "step " << step;   // no row change
        else if (action == 2 && !rows)
            ASSERT_EQ(l.list.headerImageIndex(), before == 1 ? 2 : 1) << "step " << step;   // flips alone
        else
            ASSERT_EQ(l.list.headerImageIndex(), headerAfterRowChange(l.list)) << "step " << step;
    }
}

// A screen reader sees the tick-all box and each row as check boxes, and
// their toggle action ticks (never the selection); a removed row's item goes
// invalid rather than pointing at another row.
TEST(CheckList, ScreenReaderTicksRowsAndTheHeaderBox)
{
    List l(3);
    l.list.AttachHeaderBox();
    l.list.show();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&l.list);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 4);
    QAccessibleInterface* all = face->child(0);
    QAccessibleInterface* second = face->child(2);
    ASSERT_TRUE(all && second);
    EXPECT_EQ(all->role(), QAccessible::CheckBox);
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("clip1.mp4"));
    EXPECT_TRUE(second->state().checked);

    const auto toggle = [](QAccessibleInterface* item) {
        ASSERT_NE(item->actionInterface(), nullptr);
        item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(second);
    EXPECT_FALSE(l.list.isRowChecked(1));
    EXPECT_FALSE(second->state().checked);
    EXPECT_FALSE(l.list.topLevelItem(1)->isSelected()) << "the selection is not what toggles";
    EXPECT_EQ(l.list.headerImageIndex(), 1);
    EXPECT_FALSE(all->state().checked);

    toggle(all); // tick all
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(all->state().checked);
    toggle(all); // untick all
    EXPECT_EQ(l.rowIndices(), (std::vector<int>{1, 1, 1}));

    delete l.list.takeTopLevelItem(1);
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(face->childCount(), 3);
    EXPECT_EQ(face->child(2)->text(QAccessible::Name), QStringLiteral("clip2.mp4"));
}
