// SPDX-License-Identifier: GPL-3.0-or-later
// Ticking and unticking every row of a 10,000-row file list through the
// header box, against the same writes on a plain tree widget (the toolkit's
// own cost, measured in the same run) and against the 0.1 s budget.
//   QT_QPA_PLATFORM=offscreen veltrane_bench_check_list [rows]

#include "ui/controls/check_list_ctrl.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename List>
void fill(List& list, int rows)
{
    list.setColumnCount(8);
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < rows; ++i) {
        auto* item = new QTreeWidgetItem({QStringLiteral("/footage/clip%1.mp4").arg(i), QStringLiteral("mp4")});
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    list.addTopLevelItems(items);
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;

    QTreeWidget plain;
    plain.setUniformRowHeights(true);   // as the file list has it
    plain.setRootIsDecorated(false);
    fill(plain, rows);
    plain.resize(800, 400);
    plain.show();
    QElapsedTimer timer;
    double reference = 0;
    // The first pass pays for the view's lazy set-up; the second is timed.
    for (int pass = 0; pass < 2; ++pass) {
        timer.restart();
        for (const Qt::CheckState state : {Qt::Checked, Qt::Unchecked})
            for (int row = 0; row < rows; ++row)
                plain.topLevelItem(row)->setCheckState(0, state);
        reference = seconds(timer);
    }

    CCheckListCtrl list;
    fill(list, rows);
    list.AttachHeaderBox();
    list.resize(800, 400);
    list.show();
    timer.restart();
    list.checkHeader()->OnHeaderClicked(0);   // tick all
    const double tickAll = seconds(timer);
    const bool tickedRight = list.headerImageIndex() == 2 && list.isRowChecked(rows - 1);
    timer.restart();
    list.checkHeader()->OnHeaderClicked(0);   // untick all
    const double untickAll = seconds(timer);
    const bool untickedRight = list.headerImageIndex() == 1 && !list.isRowChecked(0);

    std::printf("rows                      %d\n", rows);
    std::printf("plain widget, both ways   %.4f s\n", reference);
    std::printf("header box, tick all      %.4f s  (%.2fx of the 0.1 s budget)\n", tickAll, tickAll / 0.1);
    std::printf("header box, untick all    %.4f s  (%.2fx of the 0.1 s budget)\n", untickAll, untickAll / 0.1);
    std::printf("header box / plain        %.2fx\n", (tickAll + untickAll) / reference);
    std::printf("states right              %s\n", tickedRight && untickedRight ? "yes" : "NO");
    return tickedRight && untickedRight ? 0 : 1;
}
