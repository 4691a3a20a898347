#include "ui/main/orvanta_dlg.h"

#include "engine/av_transcoder.h"
#include "ui/controls/check_list_ctrl.h"
#include "ui/controls/control_button.h"
#include "ui/controls/dialog_units.h"
#include "ui/main/file_adder.h"
#include "ui/main/file_row_texts.h"
#include "ui/controls/hyper_link.h"
#include "jobs/job_file_system.h"
#include "resources/main_dialog_layout.h"
#include "platform/platform.h"
#include "app/settings.h"
#include "ui/jobs/remove_audio_command.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QThread>
#include <QUrl>
#include <QWindow>

namespace layout = main_dialog_layout;

namespace {

// What a screen reader hears of the output field: the field is "Output" (its
// accessible name), the folder it holds is its value. The toolkit's own
// combo box names itself after its text on Linux.
class OutputFieldAccessible final : public QAccessibleWidget {
public:
    explicit OutputFieldAccessible(QComboBox* field)
        : QAccessibleWidget(field, QAccessible::ComboBox)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        auto* field = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Name)
            return field->accessibleName();
        if (t == QAccessible::Value)
            return field->currentText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* outputFieldAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox") && object
        && object->objectName() == QString::number(main_dialog_layout::kOutputFolder))
        return new OutputFieldAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

const QString kBrowseTitle = QStringLiteral("Please select output folder:");
const QString kInvalidFolder =
    QStringLiteral("The output folder name is invalid! please save to other directory!");
const QString kNoWriteRight = QStringLiteral("No write right\uFF0Cplease save to other directory!");

const QString kAddingFiles = QStringLiteral("Adding files: %1 of %2");
const QString kWaitingForJob = QStringLiteral("Waiting for the job to stop...");
constexpr int kAddingProgressDelayMs = 300;
constexpr int kWorkerWaitPollMs = 20;

const QString kVideoPatterns = QStringLiteral(
    "|*.rm;*.rmvb;*.flv;*.swf;*.f4v;*.mov;*.qt;*.avi;*.mpg;*.mpeg;*.mod;*.tod;*.mts;*.ts;*.nut;"
    "*.h264;*.nsv;*.dv;*.m2t;*.vob;*.dat;*.mkv;*.mp4;*.m4v;*.3gp;*.3g2;*.3gpp;*.asf;*.wmv;*.wm|");

QColor rgb(const int (&c)[3]) { return QColor(c[0], c[1], c[2]); }

// Column widths in pixels; the profile column is kept but never visible.
constexpr int kColumnWidths[kFileListColumnCount] = {155, 60, 90, 75, 70, 65, 40, 0};

}  // namespace

COrvantaDlg::COrvantaDlg(QWidget* parent) : QDialog(parent)
{
    // A top-level application window with a caption, system menu, minimise
    // and close buttons, no maximise box and a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);
    setUpDialog(this, layout::kLayout);

    m_progressTimer.setInterval(kProgressTimerPeriodMs);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        m_command->PollProgress(1);
    });

    m_workerWait.setInterval(kWorkerWaitPollMs);
    connect(&m_workerWait, &QTimer::timeout, this, &COrvantaDlg::continueAdding);

    createControls();
    OnInitDialog();
    // Delete runs remove-selected whichever child has the focus, before the
    // child (the output field, say) can act on it.
    qApp->installEventFilter(this);
}

COrvantaDlg::~COrvantaDlg()
{
    cancelAdding();
    if (qApp)
        qApp->removeEventFilter(this);
    m_progressTimer.stop();
    m_command->shutdown();
    m_command.reset();
    m_engine.reset();  // waits for a worker that is still running
}

QWidget* COrvantaDlg::GetDlgItem(int id) const { return dialogControl(this, layout::kLayout, id); }

void COrvantaDlg::createControls()
{
    auto place = [](QWidget* widget, int id) { placeControl(widget, layout::kLayout, id); };
    auto makeButton = [&](int id, void (COrvantaDlg::*command)()) {
        auto* button = new CControlButton(this);
        place(button, id);
        connect(button, &QAbstractButton::clicked, this, [this, command] { (this->*command)(); });
        return button;
    };

    m_fileList = new CCheckListCtrl(this);
    place(m_fileList, layout::kFileList);
    m_addFiles = makeButton(layout::kAddFiles, &COrvantaDlg::OnAddFiles);
    m_removeSelected = makeButton(layout::kRemoveSelected, &COrvantaDlg::OnRemoveSelected);
    m_removeAll = makeButton(layout::kRemoveAll, &COrvantaDlg::OnRemoveAll);
    m_removeAudio = makeButton(layout::kRemoveAudio, &COrvantaDlg::LaunchRemoveAudio);
    m_helpLink = new CHyperLink(this);
    place(m_helpLink, layout::kHelpLink);
    m_outputLabel = new QLabel(QStringLiteral("Output"), this);
    m_outputLabel->setWordWrap(true);
    place(m_outputLabel, layout::kOutputLabel);

    m_outputFolder = new QComboBox(this);
    m_outputFolder->setEditable(true);
    // Typed folders are not added to the list, and the field does not
    // complete from it: only browsed folders are items.
    m_outputFolder->setInsertPolicy(QComboBox::NoInsert);
    m_outputFolder->setCompleter(nullptr);
    place(m_outputFolder, layout::kOutputFolder);
    m_browse = makeButton(layout::kBrowse, &COrvantaDlg::OnBrowse);
    m_openFolder = makeButton(layout::kOpenFolder, &COrvantaDlg::OnOpenFolder);

    // Tool-tips that are not language texts.
    m_removeAll->setToolTip(QStringLiteral("Remove all files"));
    m_fileList->setToolTip(QStringLiteral("Drag and Drop files here"));
    // Names a screen reader speaks for controls that show no caption: the
    // tool-tip text where there is one.
    m_removeAll->setAccessibleName(m_removeAll->toolTip());
    m_fileList->setAccessibleName(m_fileList->toolTip());
    // The field is "Output" whatever folder it holds; the folder is its value.
    static const bool fieldAccessible = (QAccessible::installFactory(outputFieldAccessible), true);
    (void)fieldAccessible;
    m_outputFolder->setAccessibleName(m_outputLabel->text());
    m_outputFolder->lineEdit()->setAccessibleName(m_outputLabel->text());
    m_outputLabel->setBuddy(m_outputFolder);
    // Files dropped on the field go to the list, like anywhere on the window.
    m_outputFolder->setAcceptDrops(false);
    m_outputFolder->lineEdit()->setAcceptDrops(false);
    m_browse->setAccessibleName(QStringLiteral("Choose output folder"));
    m_openFolder->setAccessibleName(QStringLiteral("Open output folder"));

    m_command = std::make_unique<RemoveAudioCommand>(*this);
}

void COrvantaDlg::OnInitDialog()
{
    // The system menu's extra item ("Veltrane...", command 16) has no
    // counterpart on Linux, where the window manager owns that menu.

    setWindowIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(layout::kIconId)));

    m_packName = readSetting(QStringLiteral("LANGUAGE"), QStringLiteral("file"), QString());
    const QString savedFolder = readSetting(QStringLiteral("PATH"), QStringLiteral("name"), QString());

    QPalette background = palette();
    background.setColor(QPalette::Window, rgb(layout::kBackgroundRgb));
    setPalette(background);
    setAutoFillBackground(true);

    open_folder_when_done = openFolderWhenDoneSetting() ? 1 : 0;
    const QString packPath = languagePackPath(m_packName);

    setUpFileList();
    m_texts.load(packPath);
    applyLanguageTexts();
    setUpButtons();

    QPalette listColours = m_fileList->palette();
    listColours.setColor(QPalette::Base, rgb(layout::kListBackgroundRgb));
    m_fileList->setPalette(listColours);

    output_folder = savedFolder;
    output_folder_text = savedFolder;
    m_outputFolder->setCurrentIndex(0);  // the list is empty: selects nothing
    DoDataExchange(false);
}

void COrvantaDlg::setUpFileList()
{
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setGridLines(true);
    // A long path gives way before its file name does.
    m_fileList->setPathColumn(kColumnPath);
    m_fileList->setTextElideMode(Qt::ElideMiddle);
    m_fileList->setColumnCount(kFileListColumnCount);
    QHeaderView* header = m_fileList->header();
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    for (int column = 0; column < kFileListColumnCount; ++column) {
        m_fileList->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        m_fileList->setColumnWidth(column, kColumnWidths[column]);
    }
    m_fileList->AttachHeaderBox();
}

void COrvantaDlg::applyLanguageTexts()
{
    auto text = [this](const char* section, const char* key) {
        return m_texts.text(QString::fromLatin1(section), QString::fromLatin1(key));
    };

    m_helpLink->setText(text("JIEMIAN", "zysybrj"));
    m_helpLink->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 10));
    m_helpLink->PreSubclassWindow();
    m_helpLink->SetTarget(text("APPLICATION", "url"));
    m_helpLink->SetUnderlineMode(1);

    const QStringList headers = {text("JIEMIAN", "ywj"), text("JIEMIAN", "spgs"), text("JIEMIAN", "spcd"),
                                 text("JIEMIAN", "spdx"), QStringLiteral("Video Quality"),
                                 text("JIEMIAN", "zl"), text("JIEMIAN", "zt"), QStringLiteral("profile")};
    m_fileList->setHeaderLabels(headers);
    // A caption longer than its column's designed width widens the column, so
    // it shows whole in every pack; the status and profile columns keep theirs.
    const QFontMetrics metrics = m_fileList->header()->fontMetrics();
    const int margins = 2 * m_fileList->header()->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    for (int column = 0; column < kColumnStatus; ++column) {
        const int box = column == 0 ? 16 : 0; // the tick-all box
        const int needed = metrics.horizontalAdvance(headers[column]) + margins + box;
        m_fileList->setColumnWidth(column, std::max(kColumnWidths[column], needed));
    }

    setWindowTitle(text("APPLICATION", "name") + QLatin1Char(' ') + text("APPLICATION", "version"));

    m_addFiles->setToolTip(text("HINT", "tjspwj"));
    m_removeSelected->setToolTip(text("HINT", "sc"));
    m_removeAudio->setToolTip(text("HINT", "hbcygwj"));
    for (CControlButton* button : {m_addFiles, m_removeSelected, m_removeAudio})
        button->setAccessibleName(button->toolTip());
}

void COrvantaDlg::setUpButtons()
{
    auto faces = [](CControlButton* button, int face) { button->SetBitmaps(face, face, face); };
    auto shapedFaces = [&](CControlButton* button, int face) {
        button->SetRegionFromBitmap(face, true);
        faces(button, face);
    };
    shapedFaces(m_browse, layout::kBrowseFace);
    shapedFaces(m_addFiles, layout::kAddFilesFace);
    shapedFaces(m_removeSelected, layout::kRemoveSelectedFace);
    shapedFaces(m_removeAll, layout::kRemoveAllFace);
    // The round remove-audio button keeps its full rectangle.
    m_removeAudio->setEnabled(true);
    faces(m_removeAudio, layout::kRemoveAudioFace);
    m_removeAudio->update();
    shapedFaces(m_openFolder, layout::kOpenFolderFace);
}

void COrvantaDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        output_folder_text = m_outputFolder->currentText();
        return;
    }
    // Only an item equal to the text is selected: folder names differ by
    // case and a prefix of one folder is another folder.
    const int item = m_outputFolder->findText(output_folder_text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
        m_outputFolder->setCurrentIndex(item);
    m_outputFolder->setEditText(output_folder_text);
}

int COrvantaDlg::rowCount() const { return m_fileList->topLevelItemCount(); }

JobRow COrvantaDlg::row(int index) const
{
    const QTreeWidgetItem* item = m_fileList->topLevelItem(index);
    if (!item)
        return {};
    return {item->text(kColumnPath), item->text(kColumnDuration), m_fileList->isRowChecked(index)};
}

void COrvantaDlg::markRow(int index, RowMark mark, const QString& status)
{
    QTreeWidgetItem* item = m_fileList->topLevelItem(index);
    if (!item)
        return;
    item->setText(kColumnStatus, status);
    if (mark == RowMark::Done)
        m_fileList->setRowChecked(index, false);
}

QString COrvantaDlg::exchangeOutputFolderText()
{
    DoDataExchange(true);
    return output_folder_text;
}

void COrvantaDlg::startProgressTimer() { m_progressTimer.start(); }

void COrvantaDlg::killProgressTimer() { m_progressTimer.stop(); }

bool COrvantaDlg::jobRunning() const
{
    if (m_engine && m_engine->isWorkerRunning())
        return true;
    if (m_command->progress_dialog.isVisible())
        return true;
    return false;
}

// --- File list ---------------------------------------------------------------

void COrvantaDlg::addFiles(const QStringList& paths)
{
    if (paths.isEmpty() || m_adding || m_closed)
        return;
    // The first added file makes the engine; it lives until the window closes.
    if (!m_engine)
        m_engine = std::make_unique<CAVTranscoder>();
    m_adding = true;
    m_addingPaths = paths;
    QApplication::setOverrideCursor(Qt::BusyCursor);

    m_addingProgress = new QProgressDialog(this);
    m_addingProgress->setWindowTitle(windowTitle());
    m_addingProgress->setAutoClose(false);
    m_addingProgress->setAutoReset(false);
    // Shown only when adding takes a while; a few files come and go unseen.
    m_addingProgress->setMinimumDuration(kAddingProgressDelayMs);
    connect(m_addingProgress, &QProgressDialog::canceled, this, &COrvantaDlg::cancelAdding);
    continueAdding();
}

void COrvantaDlg::continueAdding()
{
    if (!m_adding)
        return;
    // A worker that is still stopping is waited for without blocking: the
    // window keeps painting and the user can give up.
    if (m_engine->isWorkerRunning()) {
        m_addingProgress->setLabelText(kWaitingForJob);
        m_addingProgress->setRange(0, 0);
        m_addingProgress->setValue(0);
        m_workerWait.start();
        return;
    }
    m_workerWait.stop();
    m_engine->waitForWorker();

    const int total = static_cast<int>(m_addingPaths.size());
    m_addingProgress->setRange(0, total);
    m_addingProgress->setValue(0);
    m_addingProgress->setLabelText(kAddingFiles.arg(0).arg(total));
    m_adder = new FileAdder(
        m_addingPaths, std::max(2, QThread::idealThreadCount()),
        [this, total](int index, const QString& path, const ProbeOutcome& probe) {
            listRow(path, probe);
            if (!m_addingProgress)
                return; // cancelled as the row went in
            m_addingProgress->setValue(index + 1);
            m_addingProgress->setLabelText(kAddingFiles.arg(index + 1).arg(total));
        },
        [this](int refused, bool) { endAdding(refused); }, this);
    m_adder->start();
}

void COrvantaDlg::listRow(const QString& path, const ProbeOutcome& probe)
{
    if (QTreeWidgetItem* first = m_fileList->topLevelItem(0))
        first->setSelected(false);
    auto* item = new QTreeWidgetItem(
        rowTexts(path, probe, m_texts.text(QStringLiteral("JIEMIAN"), QStringLiteral("zb"))));
    for (int column = 0; column < kFileListColumnCount; ++column)
        item->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    m_fileList->addTopLevelItem(item);
    m_fileList->setRowChecked(m_fileList->topLevelItemCount() - 1, true);
}

void COrvantaDlg::cancelAdding()
{
    if (!m_adding)
        return;
    if (m_adder)
        m_adder->cancel(); // ends through endAdding
    else
        endAdding(-1);
}

void COrvantaDlg::endAdding(int refused)
{
    const QString refusedPath = refused >= 0 ? m_addingPaths.value(refused) : QString();
    m_workerWait.stop();
    if (m_adder) {
        m_adder->deleteLater();
        m_adder = nullptr;
    }
    if (m_addingProgress) {
        m_addingProgress->disconnect(this);
        m_addingProgress->hide();
        m_addingProgress->deleteLater();
        m_addingProgress = nullptr;
    }
    m_addingPaths.clear();
    m_adding = false;
    QApplication::restoreOverrideCursor();
    m_fileList->viewport()->update();
    if (!refusedPath.isEmpty()) {
        Platform::instance().messageBox(this, m_texts.text(QStringLiteral("TISHI"), QStringLiteral("wj"))
                                                  + fileNameOf(refusedPath) + QLatin1Char(' ')
                                                  + m_texts.text(QStringLiteral("TISHI"), QStringLiteral("wx")));
    }
}

void COrvantaDlg::OnAddFiles()
{
    if (m_adding)
        return;
    auto text = [this](const char* key) { return m_texts.text(QStringLiteral("JIEMIAN"), QString::fromLatin1(key)); };
    // "*" rather than "*.*": files without an extension are files too.
    const QString filter = text("symtwj") + kVideoPatterns + text("sywj") + QStringLiteral("|*|");
    const QStringList chosen = Platform::instance().openFileNames(this, filter);
    if (chosen.isEmpty())
        return;
    QStringList paths;
    paths.reserve(chosen.size());
    for (const QString& path : chosen)
        paths << repairDoubledSeparators(path);
    addFiles(paths);
}

void COrvantaDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && !jobRunning() && !m_adding)
        event->acceptProposedAction();
}

void COrvantaDlg::dropEvent(QDropEvent* event)
{
    // The engine's demuxer state belongs to a running job: nothing dropped
    // meanwhile is probed, and nothing is kept for later.
    if (jobRunning() || m_closed || m_adding) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // A folder may come with a trailing separator; its name is what the
        // refusal message shows.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        paths << path;
    }
    event->acceptProposedAction();
    addFiles(paths);
}

void COrvantaDlg::OnRemoveSelected()
{
    const int count = m_fileList->topLevelItemCount();
    int row = 0;
    while (row < count && !m_fileList->topLevelItem(row)->isSelected())
        ++row;
    if (row == count)
        return;

    delete m_fileList->takeTopLevelItem(row);
    m_fileList->viewport()->update();

    const int remaining = m_fileList->topLevelItemCount();
    if (remaining == 0)
        return;
    const int next = row < remaining ? row : remaining - 1;
    // Adds to the selection: other selected rows stay selected.
    const QModelIndex index = m_fileList->model()->index(next, 0);
    m_fileList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_fileList->setFocus();
}

void COrvantaDlg::OnRemoveAll() { m_fileList->clear(); }

void COrvantaDlg::LaunchRemoveAudio()
{
    // Not while files are still being added: the job takes the list as it is.
    if (!m_adding)
        m_command->LaunchRemoveAudio();
}

// --- Output folder -------------------------------------------------------------

void COrvantaDlg::OnBrowse()
{
    Platform& platform = Platform::instance();
    const std::optional<QString> chosen = platform.browseForFolder(nullptr, kBrowseTitle);
    if (!chosen)
        return;
    const QString path = *chosen;
    const JobFileSystem& files = JobFileSystem::instance();
    if (path.isEmpty() || !files.exists(path.toStdString()))
        platform.messageBox(this, kInvalidFolder);
    if (!files.writeTest(path.toStdString())) {
        platform.messageBox(this, kNoWriteRight);
        return;
    }
    if (!path.isEmpty()) {
        output_folder_text = path;
        if (m_outputFolder->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
            // Keep the list sorted.
            int at = 0;
            while (at < m_outputFolder->count() && m_outputFolder->itemText(at).compare(path) < 0)
                ++at;
            m_outputFolder->insertItem(at, path);
        }
        output_folder = path;
        writeSetting(QStringLiteral("PATH"), QStringLiteral("name"), path);
    }
    DoDataExchange(false);
}

void COrvantaDlg::OnOpenFolder()
{
    // Whatever the field holds now, typed or not; the result is not examined.
    Platform::instance().shellOpen(m_outputFolder->currentText());
}

// --- Window --------------------------------------------------------------------

bool COrvantaDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QWidget*>(watched)->window() == this) {
        OnRemoveSelected();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void COrvantaDlg::mousePressEvent(QMouseEvent* event)
{
    // A press on a free spot drags the window, as its caption would. A press
    // that a control left unhandled (on the "Output" label, say) is not on a
    // free spot.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        Platform::instance().startWindowMove(this);
    QDialog::mousePressEvent(event);
}

void COrvantaDlg::OnClose()
{
    m_closed = true;
    cancelAdding();
    // A job still running is stopped and its worker waited for first.
    m_command->shutdown();
    m_progressTimer.stop();
    m_engine.reset();
    DoDataExchange(true);
    QDialog::done(QDialog::Accepted);
}

void COrvantaDlg::closeEvent(QCloseEvent* event)
{
    OnClose();
    event->accept();
}
