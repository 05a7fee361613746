// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include "files/file_error.h"
#include "files/image_codecs.h"
#include "imaging/mosaic_image.h"
#include "files/recording_file.h"
#include "stitching/restitch_job.h"
#include "stitching/restitcher.h"
#include "files/safe_writer.h"
#include "imaging/window_area.h"
#include "portio/port_error.h"
#include "app/wiring_words.h"
#include "model/frame_geometry.h"
#include "ui/mosaic_view.h"
#include "ui/page_window.h"
#include "ui/picture_box.h"
#include "ui/local_path.h"
#include "ui/twips.h"
#include "ui/restitch_worker.h"
#include "ui/live_restitch.h"
#include "ui/window_remedies.h"
#include "app/replay_file.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

namespace korvix::ui {

namespace {

template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(name);
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return widget;
}

// What a file or a device said, in a message box, shows as it is: never as
// markup, whatever it holds.
QMessageBox* plainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons, QWidget* parent)
{
    auto* box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    return box;
}

void setPlainInformativeText(QMessageBox& box, const QString& text)
{
    box.setInformativeText(text);
    for (QLabel* label : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

// A tooltip takes markup when its text looks like some: this one never does.
QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

const char* const imageFilters = "PNG images (*.png);;PGM images (*.pgm);;JPEG images (*.jpg *.jpeg);;BMP images (*.bmp)";
const char* const markedImageFilters = "PNG images (*.png);;PGM images (*.pgm)";
const char* const recordingFilters = "Recordings (*.csv)";

// The layout's drawing area, border and all, holds the core's visible area.
static_assert(twips(7455) == window_area::pixelWidth + 2 * PictureBox::border);
static_assert(twips(6135) == window_area::pixelHeight + 2 * PictureBox::border);

}  // namespace

MainWindow::MainWindow(PortIo& port, const QString& startPort, QWidget* parent)
    : QMainWindow(parent),
      startPort_(startPort),
      client_(new QWidget(this)),
      label1_(place(new QLabel(QStringLiteral("Port:"), client_), "Label1", 240, 240, 855, 255)),
      portsel_(place(new QComboBox(client_), "portsel", 1080, 120, 1215, 315)),
      gobutton_(place(new QPushButton(QStringLiteral("Go"), client_), "gobutton", 2400, 120, 615, 255)),
      dxdy_(place(new QLabel(QStringLiteral("dxdy"), client_), "dxdy", 3240, 120, 615, 255)),
      scanmode_(place(new QCheckBox(QStringLiteral("Scan mode"), client_), "scanmode", 4560, 120, 1455, 375)),
      pic_(new PictureBox(QSize(window_area::pixelWidth + 2 * PictureBox::border,
                                window_area::pixelHeight + 2 * PictureBox::border),
                          window_area::startWidth, window_area::startHeight, client_)),
      timer1_(new QTimer(this)),
      sensorStatus_(new QLabel(this)),
      rateStatus_(new QLabel(this)),
      live_(port),
      port_(port),
      session_(port_, *pic_)
{
    clock_.start();
    restitchWorker_ = new RestitchWorker;
    restitchWorker_->moveToThread(&restitchThread_);
    connect(&restitchThread_, &QThread::finished, restitchWorker_, &QObject::deleteLater);
    connect(restitchWorker_, &RestitchWorker::progressed, this, &MainWindow::restitchProgressed);
    connect(restitchWorker_, &RestitchWorker::finished, this, &MainWindow::restitchDone);
    restitchThread_.setObjectName(QStringLiteral("restitcher"));
    restitchThread_.start();
    liveRestitch_ = new LiveRestitch(this);
    session_.addSink(*liveRestitch_);
    setObjectName("main");
    setWindowTitle(QStringLiteral("Korvix"));

    // The client area is the layout's 7620 x 6765 twips; the window may grow,
    // and nothing in it moves.
    client_->setMinimumSize(twips(7620), twips(6765));
    setCentralWidget(client_);
    place(pic_, "pic", 120, 600, 7455, 6135);

    portsel_->setEditable(false);
    scanmode_->setChecked(false);

    // Tab order: portsel, Label1, pic, gobutton, dxdy, scanmode; the labels
    // take no focus.
    label1_->setFocusPolicy(Qt::NoFocus);
    dxdy_->setFocusPolicy(Qt::NoFocus);
    setTabOrder(portsel_, pic_);
    setTabOrder(pic_, gobutton_);
    setTabOrder(gobutton_, scanmode_);

    timer1_->setObjectName("Timer1");
    timer1_->setInterval(50);
    timer1_->setTimerType(Qt::PreciseTimer);

    // A warning must never be pushed out of sight: the sensor's name gives
    // way (its tooltip keeps it whole).
    sensorStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A recording's name, a device's words: shown as they are.
    sensorStatus_->setTextFormat(Qt::PlainText);
    rateStatus_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(sensorStatus_, 1);
    statusBar()->addPermanentWidget(rateStatus_);
    buildMenus();

    connect(gobutton_, &QPushButton::clicked, this, &MainWindow::goClicked);
    connect(scanmode_, &QCheckBox::toggled, this, &MainWindow::scanmodeChanged);
    connect(portsel_, &QComboBox::currentTextChanged, this, &MainWindow::portChosen);
    connect(timer1_, &QTimer::timeout, this, &MainWindow::timerTick);
    connect(pic_, &PictureBox::canvasChanged, this, [this] {
        const bool painted = !pic_->paintedRect().isEmpty();
        saveMosaic_->setEnabled(painted);
        // A clear shows as a change too; only what scan mode paints is a scan.
        if (painted && session_.scanning()) scanUnsaved_ = true;
    });
    askSavePath_ = [this](const QString& title, const QString& suggested, const QString& filters) {
        // The overwrite question comes after the suffix is added, below.
        return QFileDialog::getSaveFileName(this, title, suggested, filters, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    load();
}

void MainWindow::load()
{
    fillPortList(startPort_);
    portChosen(portsel_->currentText());
    portsel_->setFocus();
}

void MainWindow::fillPortList(const QString& chosen)
{
    const QSignalBlocker quiet(portsel_);
    portsel_->clear();
    for (const std::string& choice : portChoices(live_.listedBases(), live_.listedChoices())) {
        portsel_->addItem(QString::fromStdString(choice));
    }
    // Listed, not opened: opening one may reset whatever sits there.
    for (const SerialDevice& device : listSerialDevices()) {
        portsel_->addItem(QString::fromStdString(serialChoiceText(device)));
    }
    if (!startPort_.isEmpty() && portsel_->findText(startPort_) < 0) portsel_->addItem(startPort_);
    int index = portsel_->findText(chosen);
    if (index < 0) index = std::max(portsel_->findText(startPort_), 0);
    portsel_->setCurrentIndex(index);
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open Recording…"), QKeySequence::Open, this, &MainWindow::chooseRecordingFile);
    file->addSeparator();
    file->addAction(tr("&Save Picture…"), QKeySequence::Save, this, [this] { chooseSaveFile(SaveKind::Picture); });
    saveMosaic_ = file->addAction(tr("Save &Mosaic…"), QKeySequence(tr("Ctrl+Shift+S")), this,
                                  [this] { chooseSaveFile(SaveKind::Mosaic); });
    saveMosaic_->setEnabled(false);
    saveRecording_ = file->addAction(tr("Save &Recording…"), this, [this] { chooseSaveFile(SaveKind::Recording); });
    saveRecording_->setEnabled(false);
    saveRestitched_ = file->addAction(tr("Save Re-s&titched Mosaic…"), this,
                                      [this] { chooseSaveFile(SaveKind::Restitched); });
    saveRestitched_->setEnabled(false);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(tr("&Copy Picture"), QKeySequence::Copy, this, &MainWindow::copyPicture);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(tr("&Whole Mosaic"), this, &MainWindow::showMosaicView);
    QMenu* sensor = menuBar()->addMenu(tr("&Sensor"));
    simulatedPage_ = sensor->addAction(tr("Simulated &Page…"), this, &MainWindow::showPageWindow);
    simulatedPage_->setEnabled(false);
    simulatedPage_->setToolTip(tr("Only with the simulated sensor"));
    liveSensor_ = sensor->addAction(tr("&Live Sensor"), this, [this] { useLiveSensor(); });
    liveSensor_->setToolTip(tr("The sensor on the chosen port again, in place of the recording"));
    liveSensor_->setEnabled(false);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("Check &Wiring"), this, &MainWindow::checkWiringNow);
    help->addSeparator();
    help->addAction(tr("&About Korvix"), this, &MainWindow::about);
}

void MainWindow::goClicked()
{
    if (timer1_->isActive()) {
        stopAcquisition();
        return;
    }
    if (replaying() && replay_->chip().ended()) {
        // Go at a recording's end plays it again, from a clear area.
        unlessScanLost(tr("replaying the recording again"), [this] {
            replay_->chip().rewind();
            session_.dropRecording();
            startRecordingAfresh();
            goClicked();
        });
        return;
    }
    if (!boardReady()) return;
    gobutton_->setText(QStringLiteral("Stop"));
    try {
        goAt_ = QDateTime::currentSecsSinceEpoch();
        session_.wake(clock_.elapsed());
    } catch (const std::exception& e) {
        gobutton_->setText(QStringLiteral("Go"));
        showFailure(tr("Could not start the sensor."), QString::fromStdString(explain(e, windowRemedies())));
        return;
    }
    timer1_->start();
    showRecordingSaveable();
    rateStatus_->setText(tr("Starting…"));
    // Running, the rate and the figures need the whole bar; what is in use
    // stays in the tooltip, and shows again at "Stop". The label is emptied,
    // not hidden: the bar hides it itself under a passing message, and
    // showing it again would lay the two texts over each other.
    rateStatus_->setToolTip(sensorStatus_->toolTip());
    sensorStatus_->clear();
}

void MainWindow::stopAcquisition()
{
    timer1_->stop();
    session_.stop();
    gobutton_->setText(QStringLiteral("Go"));
    rateStatus_->clear();
    rateStatus_->setToolTip({});
    showSensorInUse();
    showRecordingSaveable();
}

void MainWindow::scanmodeChanged(bool on)
{
    if (!scanUnsaved_) {
        session_.setscanmode(on);
        return;
    }
    // The box goes back until the question is answered.
    {
        const QSignalBlocker quiet(scanmode_);
        scanmode_->setChecked(!on);
    }
    unlessScanLost(on ? tr("entering scan mode afresh") : tr("leaving scan mode"), [this, on] {
        const QSignalBlocker quiet(scanmode_);
        scanmode_->setChecked(on);
        scanUnsaved_ = false;
        session_.setscanmode(on);
    });
}

MainWindow::~MainWindow()
{
    // A re-stitch under way stops at its next look at the flag; the worker
    // goes with its thread.
    restitchWorker_->abort();
    restitchThread_.quit();
    restitchThread_.wait();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_ || !scanUnsaved_) {
        // A re-stitch under way is given up: nothing of it is saved.
        cancelRestitch();
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    unlessScanLost(tr("quitting"), [this] {
        closing_ = true;
        close();
    });
}

void MainWindow::unlessScanLost(const QString& before, std::function<void()> then)
{
    if (!scanUnsaved_) {
        then();
        return;
    }
    auto* box = plainBox(QMessageBox::Question, QStringLiteral("Korvix"),
                         tr("The scan has not been saved. Save it before %1?").arg(before),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("discardQuestion"));
    setPlainInformativeText(*box, tr("Otherwise the mosaic is lost."));
    box->setDefaultButton(QMessageBox::Save);
    if (!session_.recording().empty()) {
        const auto frames = session_.recording().frames().size();
        auto* recording = new QCheckBox(frames == 1 ? tr("Save the recording of its frame too")
                                                    : tr("Save the recording of its %1 frames too").arg(frames));
        recording->setObjectName(QStringLiteral("saveRecordingToo"));
        box->setCheckBox(recording);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, then = std::move(then)](int) {
        const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
        const bool withRecording = box->checkBox() != nullptr && box->checkBox()->isChecked();
        if (answer == QMessageBox::Save) {
            if (!chooseSaveFile(SaveKind::Mosaic)) return;
            if (withRecording && !chooseSaveFile(SaveKind::Recording)) {
                // The mosaic was saved, its frames were not: the scan is
                // still unsaved, and asked about again.
                scanUnsaved_ = true;
                return;
            }
        } else if (answer != QMessageBox::Discard) {
            return;
        }
        then();
    });
    box->open();
}

void MainWindow::portChosen(const QString& text)
{
    if (replaying()) {
        // Another port in the list: its sensor in place of the recording.
        const QString kept = QString::fromStdString(replay::ReplayedSensor::portText());
        {
            const QSignalBlocker quiet(portsel_);
            portsel_->setCurrentText(kept);  // until no scan would be lost
        }
        useLiveSensor(text);
        return;
    }
    chooseInList(text);
    showSensorInUse();
}

void MainWindow::chooseInList(const QString& text)
{
    const std::string device = serialDeviceOfChoice(text.toStdString());
    if (device.empty()) {
        closeBoard();
        session_.choosePort(text.toStdString());
        return;
    }
    openBoard(device);
}

bool MainWindow::openBoard(const std::string& device)
{
    closeBoard();
    try {
        board_ = openSensorBoard(device);
    } catch (const std::exception& e) {
        boardFault_ = QString::fromStdString(explain(e, windowRemedies()));
        showFailure(tr("Could not open the sensor board."), boardFault_);
        return false;
    }
    session_.useBoard(&board_->link(), device);
    return true;
}

void MainWindow::closeBoard()
{
    session_.useBoard(nullptr, {});
    board_.reset();
    boardFault_.clear();
}

bool MainWindow::boardReady()
{
    const std::string device = serialDeviceOfChoice(portsel_->currentText().toStdString());
    if (device.empty() || board_ || replaying()) return true;
    const bool opened = openBoard(device);
    showSensorInUse();
    return opened;
}

void MainWindow::useBoardAtStart(const std::string& device)
{
    std::string chosen = device;
    if (chosen.empty()) {
        try {
            board_ = findSensorBoard();
            chosen = board_->device();
        } catch (const std::exception& e) {
            boardFault_ = QString::fromStdString(explain(e, windowRemedies()));
            showFailure(tr("Could not find a sensor board."), boardFault_);
            showSensorInUse();
            return;
        }
    }
    SerialDevice entry{chosen, "serial", false};
    for (const SerialDevice& listed : listSerialDevices()) {
        if (listed.device == chosen) entry = listed;
    }
    const QString text = QString::fromStdString(serialChoiceText(entry));
    {
        const QSignalBlocker quiet(portsel_);
        if (portsel_->findText(text) < 0) portsel_->addItem(text);
        portsel_->setCurrentText(text);
    }
    if (board_) {
        session_.useBoard(&board_->link(), chosen);
    } else {
        openBoard(chosen);
    }
    showSensorInUse();
}

void MainWindow::timerTick()
{
    AcquisitionSession::FrameNews news;
    try {
        news = session_.frame(clock_.elapsed());
    } catch (const std::exception& e) {
        // The frame is left unfinished; what it painted stays.
        pic_->showPainted();
        stopAcquisition();
        // A board that failed is closed: Go opens it afresh.
        if (session_.onBoard()) {
            closeBoard();
            boardFault_ = QString::fromStdString(explain(e, windowRemedies()));
        }
        showFailure(tr("Acquisition stopped."), QString::fromStdString(explain(e, windowRemedies())));
        return;
    }
    if (news.recordingBegan) startedAt_ = goAt_;
    if (news.scanModeChanged) {
        // The recording's scan cleared the area, as its own scan did: what
        // was there is in the recording's file, and asks for no saving.
        scanUnsaved_ = false;
        showScanMode();
    }
    pic_->showPainted();
    showRecordingSaveable();
    if (news.statusChanged()) showRate();
    if (replay_) {
        showRate();
        replayEnded();
    }
}

void MainWindow::showRate()
{
    // A replay's rate is the timer's and its invalid reads are the replay's
    // own: where it is in the recording says more.
    if (replaying()) {
        rateStatus_->setText(tr("%1, frame %2 of %3")
                                 .arg(QString::fromStdString(replay_->name()))
                                 .arg(replay_->chip().framesBegun())
                                 .arg(replay_->chip().frameCount()));
        return;
    }
    if (session_.silent()) {
        rateStatus_->setText(QString::fromStdString(session_.silenceWarning()));
        return;
    }
    if (!session_.stats().hasRate()) {
        rateStatus_->setText(tr("Starting…"));
        return;
    }
    rateStatus_->setText(QString::fromStdString(session_.rateAndFigures(" · ")));
}

void MainWindow::showSensorInUse()
{
    const QString text = !boardFault_.isEmpty() && !replaying()
                             ? boardFault_
                             : QString::fromStdString(session_.sensorInUse(windowRemedies()));
    sensorStatus_->setToolTip(plainToolTip(text));
    if (timer1_->isActive()) rateStatus_->setToolTip(plainToolTip(text));
    // A replay is named where its progress is shown, on the right; while
    // running, what is in use is in the rate's tooltip.
    if (replaying() || timer1_->isActive()) {
        sensorStatus_->clear();
        return;
    }
    sensorStatus_->setText(text);
}

void MainWindow::showScanMode()
{
    const QSignalBlocker quiet(scanmode_);
    scanmode_->setChecked(session_.scanning());
    // A recording sets scan mode frame by frame, as it was recorded.
    scanmode_->setEnabled(!replaying());
    scanmode_->setToolTip(replaying() ? tr("Scan mode as the recording was made") : QString());
}

void MainWindow::showFailure(const QString& what, const QString& detail)
{
    lastFailure_ = detail;
    auto* box = plainBox(QMessageBox::Warning, QStringLiteral("Korvix"), what, QMessageBox::Ok, this);
    setPlainInformativeText(*box, detail);
    // Room for a sentence of advice without wrapping it word by word.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 26em; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::checkWiringNow()
{
    if (!serialDeviceOfChoice(portsel_->currentText().toStdString()).empty() && !replaying()) {
        // The check drives a parallel port's lines one by one; a board drives them itself.
        showFailure(tr("Check Wiring is for a sensor on a parallel port."),
                    tr("A sensor board's sensor is checked by reading frames: press Go, and the status bar says "
                       "whether a sensor answers."));
        return;
    }
    // The check drives the lines itself: no frame may run between its steps.
    if (timer1_->isActive()) stopAcquisition();
    WiringReport report;
    try {
        report = session_.checkWiring();
        session_.stop();
    } catch (const std::exception& e) {
        session_.stop();
        showFailure(tr("Could not check the wiring."), QString::fromStdString(explain(e, windowRemedies())));
        return;
    }
    QStringList said;
    for (const std::string& sentence : wiringSentences(report)) said << QString::fromStdString(sentence);
    const QString port = portsel_->currentText();
    auto* box = plainBox(report.passed() ? QMessageBox::Information : QMessageBox::Warning, tr("Check Wiring"),
                         report.passed() ? tr("The sensor on %1 is wired right.").arg(port)
                                         : tr("The wiring on %1 has a fault.").arg(port),
                         QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("wiringReport"));
    setPlainInformativeText(*box, said.join(QStringLiteral("\n\n")));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 26em; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool MainWindow::chooseSaveFile(SaveKind kind)
{
    if (saveFolder_.isEmpty()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        saveFolder_ = QDir(pictures).exists() ? pictures : QDir::homePath();
    }
    const QString title = kind == SaveKind::Picture     ? tr("Save Picture")
                          : kind == SaveKind::Mosaic    ? tr("Save Mosaic")
                          : kind == SaveKind::Recording ? tr("Save Recording")
                                                        : tr("Save Re-stitched Mosaic");
    const QString suggested = kind == SaveKind::Picture     ? QStringLiteral("korvix.png")
                              : kind == SaveKind::Mosaic    ? QStringLiteral("korvix-mosaic.png")
                              : kind == SaveKind::Recording ? QStringLiteral("korvix-recording.csv")
                                                            : QStringLiteral("korvix-restitched.png");
    const QString filters = kind == SaveKind::Recording    ? tr(recordingFilters)
                            : kind == SaveKind::Restitched ? tr(markedImageFilters)
                                                           : tr(imageFilters);
    QString path = askSavePath_(title, QDir(saveFolder_).filePath(suggested), filters);
    if (path.isEmpty()) return false;
    if (QFileInfo(path).suffix().isEmpty()) {
        path += kind == SaveKind::Recording ? QStringLiteral(".csv") : QStringLiteral(".png");
    }
    saveFolder_ = QFileInfo(path).absolutePath();
    // Asked here, once the name is whole: "scan" may be about to replace scan.png.
    if (QFileInfo::exists(path)) {
        QMessageBox* box = plainBox(QMessageBox::Question, QStringLiteral("Korvix"),
                                    tr("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setDefaultButton(QMessageBox::No);
        const int answer = box->exec();
        delete box;
        if (answer != QMessageBox::Yes) return false;
    }
    switch (kind) {
    case SaveKind::Picture:
        return savePicture(path);
    case SaveKind::Mosaic:
        return saveMosaic(path);
    case SaveKind::Recording:
        return saveRecording(path);
    case SaveKind::Restitched:
        return saveRestitchedMosaic(path);
    }
    return false;
}

namespace {

// The formats a save takes, by the name's suffix, as Qt's writers name them.
QByteArray qtFormatFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return "png";
    if (suffix == QLatin1String("pgm")) return "pgm";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "jpeg";
    if (suffix == QLatin1String("bmp")) return "bmp";
    return {};
}

QByteArray encoded(const QImage& image, const QByteArray& format, QString& why)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg") writer.setQuality(95);
    if (!writer.write(image)) why = writer.errorString();
    return bytes;
}

QByteArray asBytes(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

// The re-stitcher's own words as a sentence.
QString sentence(const std::string& words)
{
    QString text = QString::fromStdString(words);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

// Why a re-stitch has no mosaic, as a sentence.
QString refusalWords(const stitching::RestitchRefusal& refusal)
{
    if (refusal.cause != stitching::RestitchRefusal::Cause::Memory) return sentence(refusal.words);
    return refusal.stage == stitching::RestitchStage::Placing
               ? QObject::tr("The re-stitch needs more memory than there is.")
               : QObject::tr("The re-stitched mosaic needs more memory than there is.");
}

}  // namespace

bool MainWindow::savePicture(const QString& path)
{
    const QString failure = tr("Could not save the picture to %1.");
    const QByteArray format = qtFormatFor(path);
    if (format.isEmpty()) {
        showFailure(failure.arg(QDir::toNativeSeparators(path)),
                    tr("Korvix saves pictures as PNG, PGM, JPEG or BMP: end the name in .png, .pgm, .jpg or .bmp."));
        return false;
    }
    QString why;
    const QByteArray bytes = encoded(pic_->picture(), format, why);
    if (!why.isEmpty()) {
        showFailure(failure.arg(QDir::toNativeSeparators(path)), why);
        return false;
    }
    return saveBytes(bytes, path, failure);
}

bool MainWindow::saveMosaic(const QString& path)
{
    const QString failure = tr("Could not save the mosaic to %1.");
    const QRect painted = pic_->paintedRect();
    if (painted.isEmpty()) {
        showFailure(tr("There is no mosaic to save."), tr("Nothing has been painted since the area was cleared."));
        return false;
    }
    const QByteArray format = qtFormatFor(path);
    if (format.isEmpty()) {
        showFailure(failure.arg(QDir::toNativeSeparators(path)),
                    tr("Korvix saves mosaics as PNG, PGM, JPEG or BMP: end the name in .png, .pgm, .jpg or .bmp."));
        return false;
    }
    // PNG and PGM as korvix-probe writes them, from the same code; JPEG and
    // BMP have no way to mark what is unpainted, and show it white.
    const files::LevelImage mosaic = files::mosaicOf(pic_->canvas());
    QByteArray bytes;
    if (format == "png" || format == "pgm") {
        bytes = asBytes(format == "png" ? files::encodePng(mosaic) : files::encodePgm(mosaic));
    } else {
        QImage image(mosaic.width, mosaic.height, QImage::Format_Grayscale8);
        for (int y = 0; y < mosaic.height; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < mosaic.width; ++x) {
                const std::uint8_t level = mosaic.levels[std::size_t(y) * std::size_t(mosaic.width) + std::size_t(x)];
                line[x] = level == files::LevelImage::unpainted ? 255 : static_cast<uchar>(greyOfLevel(level));
            }
        }
        QString why;
        bytes = encoded(image, format, why);
        if (!why.isEmpty()) {
            showFailure(failure.arg(QDir::toNativeSeparators(path)), why);
            return false;
        }
    }
    if (!saveBytes(bytes, path, failure)) return false;
    scanUnsaved_ = false;
    return true;
}

bool MainWindow::saveRecording(const QString& path)
{
    if (session_.recording().empty()) {
        showFailure(tr("There is no recording to save."), tr("No frame has been read since Go was pressed."));
        return false;
    }
    const std::string port = board_ ? board_->device() : std::string(session_.portText());
    const files::RecordingHeader header{{}, session_.sensorInUse(windowRemedies()), port,
                                        files::utcTimestamp(startedAt_)};
    const std::string text = files::recordingText(header, session_.recording().frames());
    return saveBytes(QByteArray(text.data(), qsizetype(text.size())), path, tr("Could not save the recording to %1."));
}

void MainWindow::showRecordingSaveable()
{
    const bool recorded = !session_.recording().empty();
    if (saveRecording_->isEnabled() != recorded) saveRecording_->setEnabled(recorded);
    // Once a scan has stopped, or a replay has ended.
    const auto& frames = session_.recording().frames();
    const bool stitchable = !timer1_->isActive() &&
                            std::any_of(frames.begin(), frames.end(), [](const RecordedFrame& f) { return f.scanning; });
    if (saveRestitched_->isEnabled() != stitchable) {
        if (!stitchable) cancelRestitch();  // the frames it was given are no longer the recording
        saveRestitched_->setEnabled(stitchable);
        if (mosaicView_) mosaicView_->allowRestitched(stitchable);
    }
}

bool MainWindow::startRestitch(RestitchFor what, stitching::RestitchOutput output)
{
    if (restitchJob_ != 0) return false;  // one at a time
    restitchJob_ = ++restitchJobs_;
    restitchFor_ = what;
    // The worker's own copy: it never touches what the window keeps.
    const std::vector<RecordedFrame>& frames = session_.recording().frames();
    restitchWorker_->start(restitchJob_, {frames, output, what == RestitchFor::View, restitchWatcher_});

    // The bar is the dialog's, set here as the worker's signals come: the
    // dialog's own setValue() would handle events inside itself.
    restitchProgress_ = new QProgressDialog(tr("Re-stitching %1 frames…").arg(frames.size()), tr("Cancel"), 0, 100, this);
    restitchBar_ = new QProgressBar(restitchProgress_);
    restitchBar_->setRange(0, 100);
    restitchProgress_->setBar(restitchBar_);
    restitchProgress_->setObjectName(QStringLiteral("restitchProgress"));
    restitchProgress_->setWindowModality(Qt::WindowModal);
    restitchProgress_->setAutoReset(false);
    restitchProgress_->setAutoClose(false);
    restitchProgress_->setMinimumDuration(200);  // a short scan is done before it would show
    restitchProgress_->setValue(0);              // starts that wait; nothing else is handled in it
    connect(restitchProgress_, &QProgressDialog::canceled, this, [this] {
        cancelRestitch();
    });
    return true;
}

void MainWindow::restitchProgressed(quint64 job, int percent)
{
    if (job != restitchJob_ || restitchBar_ == nullptr) return;
    restitchBar_->setValue(percent);
}

void MainWindow::cancelRestitch()
{
    if (restitchJob_ == 0) return;
    restitchWorker_->abort();
    endRestitch(false);
}

void MainWindow::endRestitch(bool done)
{
    restitchJob_ = 0;
    if (restitchProgress_ != nullptr) {
        restitchProgress_->disconnect(this);
        restitchProgress_->hide();
        // Out of the window's children now; deleted once back in the event
        // loop, since this may come from within its own Cancel.
        restitchProgress_->setParent(nullptr);
        restitchProgress_->deleteLater();
        restitchProgress_ = nullptr;
        restitchBar_ = nullptr;
    }
    if (restitchFor_ == RestitchFor::View && !done && mosaicView_ != nullptr) mosaicView_->restitchedNotHad();
    emit restitchEnded(done);
}

void MainWindow::restitchDone(quint64 job, const RestitchOutcome& outcome)
{
    if (job != restitchJob_) return;  // given up
    if (!outcome.result) {
        showFailure(tr("Could not re-stitch the recording."),
                    outcome.failure.isEmpty() ? tr("The re-stitch needs more memory than there is.")
                                              : sentence(outcome.failure.toStdString()));
        endRestitch(false);
        return;
    }
    const stitching::RestitchResult& result = *outcome.result;
    if (result.placed) {
        const stitching::Placement& placement = result.placement;
        lastRestitch_ = placement.countsOnly || placement.frames.empty()
                            ? sentence(stitching::shortfall(placement))
                            : tr("%1 frames placed by %2 matches; the counts were %3 pixels a count across, %4 down, "
                                 "the sensor turning %5° a minute.")
                                  .arg(placement.frames.size())
                                  .arg(placement.matches)
                                  .arg(placement.scaleX, 0, 'f', 3)
                                  .arg(placement.scaleY, 0, 'f', 3)
                                  .arg(placement.turnDegreesPerMinute, 0, 'f', 1);
        if (const std::string caution = stitching::caution(placement); !caution.empty()) {
            lastRestitch_ += QLatin1Char(' ') + sentence(caution);
        }
        statusBar()->showMessage(lastRestitch_, 10000);
    }
    if (result.refusal) {
        const bool placing = result.refusal->stage == stitching::RestitchStage::Placing;
        showFailure(placing || restitchFor_ == RestitchFor::View ? tr("Could not re-stitch the recording.")
                                                                  : tr("There is no re-stitched mosaic to save."),
                    refusalWords(*result.refusal));
        endRestitch(false);
        return;
    }
    if (restitchFor_ == RestitchFor::View) {
        if (mosaicView_ != nullptr) mosaicView_->setRestitched(outcome.image);
        endRestitch(mosaicView_ != nullptr);
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(result.file.data()), qsizetype(result.file.size()));
    endRestitch(saveBytes(bytes, restitchPath_, tr("Could not save the re-stitched mosaic to %1.")));
}

void MainWindow::showRestitchedInView()
{
    if (!startRestitch(RestitchFor::View, stitching::RestitchOutput::Mosaic) && mosaicView_ != nullptr) {
        mosaicView_->restitchedNotHad();
    }
}

bool MainWindow::saveRestitchedMosaic(const QString& path)
{
    const QString failure = tr("Could not save the re-stitched mosaic to %1.");
    const QByteArray format = qtFormatFor(path);
    if (format != "png" && format != "pgm") {
        showFailure(failure.arg(QDir::toNativeSeparators(path)),
                    tr("Korvix saves re-stitched mosaics as PNG or PGM, which mark what is unpainted: end the name in "
                       ".png or .pgm."));
        return false;
    }
    if (restitching()) return false;  // one at a time
    restitchPath_ = path;
    return startRestitch(RestitchFor::Save,
                         format == "png" ? stitching::RestitchOutput::Png : stitching::RestitchOutput::Pgm);
}

bool MainWindow::saveBytes(const QByteArray& bytes, const QString& path, const QString& failure)
{
    try {
        files::writeFileSafely(localPath(path),
                               {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
        return true;
    } catch (const files::FileError& e) {
        showFailure(failure.arg(QDir::toNativeSeparators(path)), QString::fromStdString(e.reason()));
        return false;
    }
}

void MainWindow::copyPicture()
{
    // A copy: the picture itself looks at the canvas, which the next frame changes.
    QApplication::clipboard()->setImage(pic_->picture().copy());
}

bool MainWindow::replayEnded()
{
    if (!replay_ || !replay_->chip().ended() || !timer1_->isActive()) return false;
    stopAcquisition();
    rateStatus_->setText(tr("%1 has ended: all %2 frames replayed; Go plays it again")
                             .arg(QString::fromStdString(replay_->name()))
                             .arg(replay_->chip().frameCount()));
    return true;
}

void MainWindow::startRecordingAfresh()
{
    const bool scanning = !replay_->frames().empty() && replay_->frames().front().scanning;
    session_.setscanmode(scanning);
    showScanMode();
    scanUnsaved_ = false;
    showSensorInUse();
    showRate();
    showRecordingSaveable();
}

void MainWindow::useRecording(std::shared_ptr<replay::ReplayedSensor> recording)
{
    if (timer1_->isActive()) stopAcquisition();
    replay_ = std::move(recording);
    closeBoard();
    port_.use(replay_->port());
    session_.follow(&replay_->chip());
    // What the last sensor recorded goes, as its mosaic does, and with it
    // the Whole Mosaic window's re-stitched one.
    session_.dropRecording();
    simulatedPage_->setEnabled(false);
    liveSensor_->setEnabled(true);
    const QString where = QString::fromStdString(replay::ReplayedSensor::portText());
    {
        const QSignalBlocker quiet(portsel_);
        if (portsel_->findText(where) < 0) portsel_->addItem(where);
        portsel_->setCurrentText(where);
    }
    session_.choosePort(where.toStdString());
    startRecordingAfresh();
}

void MainWindow::useLiveSensor(const QString& port)
{
    if (!replaying()) return;
    unlessScanLost(tr("returning to the live sensor"), [this, port] {
        if (!replaying()) return;
        if (timer1_->isActive()) stopAcquisition();
        port_.use(live_);
        session_.follow(nullptr);
        session_.dropRecording();
        replay_.reset();
        liveSensor_->setEnabled(false);
        simulatedPage_->setEnabled(simulated_ != nullptr);
        fillPortList(port);
        chooseInList(portsel_->currentText());
        // A clear area in the scan mode the replay left, as after a clear by the box.
        session_.setscanmode(session_.scanning());
        showScanMode();
        scanUnsaved_ = false;
        rateStatus_->clear();
        showSensorInUse();
        showRecordingSaveable();
    });
}

bool MainWindow::openRecording(const QString& path)
{
    std::string why;
    std::shared_ptr<replay::ReplayedSensor> recording = openReplay(localPath(path), replayClock_, why);
    if (!recording) {
        showFailure(tr("Could not open the recording."), QString::fromStdString(why));
        return false;
    }
    unlessScanLost(tr("opening a recording"), [this, recording] { useRecording(recording); });
    return true;
}

void MainWindow::chooseRecordingFile()
{
    // Where the last file went, if one did; the save folder stays as it was.
    const QString folder = saveFolder_.isEmpty() ? QDir::homePath() : saveFolder_;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Recording"), folder,
                                                      tr(recordingFilters) + QStringLiteral(";;") + tr("All files (*)"));
    if (!path.isEmpty()) openRecording(path);
}

void MainWindow::setSimulatedSensor(sim::SimulatedSensor* sensor)
{
    simulated_ = sensor;
    simulatedPage_->setEnabled(sensor != nullptr);
}

void MainWindow::showPageWindow()
{
    if (!simulated_) return;
    if (!pageWindow_) pageWindow_ = new PageWindow(*simulated_, this);
    pageWindow_->show();
    pageWindow_->raise();
    pageWindow_->activateWindow();
}

void MainWindow::showMosaicView()
{
    if (!mosaicView_) {
        mosaicView_ = new MosaicView(*pic_, this);
        liveRestitch_->showIn(mosaicView_);
        mosaicView_->allowRestitched(saveRestitched_->isEnabled());
        connect(mosaicView_, &MosaicView::restitchedWanted, this, &MainWindow::showRestitchedInView);
    }
    mosaicView_->show();
    mosaicView_->raise();
    mosaicView_->activateWindow();
}

void MainWindow::about()
{
    QMessageBox::about(this, tr("About Korvix"),
                       tr("<b>Korvix %1</b><p>Shows live what an optical mouse sensor wired to a parallel port "
                          "sees, and builds a mosaic of a page as the sensor slides over it.</p>")
                           .arg(QStringLiteral(KORVIX_VERSION)));
}

}  // namespace korvix::ui
