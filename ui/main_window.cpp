// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include "files/recording_file.h"
#include "imaging/window_area.h"
#include "ui/acquisition_control.h"
#include "ui/live_restitch.h"
#include "ui/mosaic_view.h"
#include "ui/page_window.h"
#include "ui/picture_box.h"
#include "ui/restitch_runner.h"
#include "ui/saver.h"
#include "ui/scan_guard.h"
#include "ui/sensor_picker.h"
#include "ui/status_text.h"
#include "ui/twips.h"
#include "ui/window_remedies.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace korvix::ui {

namespace {

// Gives a widget its object name and its rectangle in the layout's twips, and returns it with its
// own type, so that the constructor can create and place a control in a single initializer.
template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height)
{
    // The name is also a lookup key: findChild() finds "gobutton" and "portsel" by it, so renaming
    // one makes such a lookup return null.
    widget->setObjectName(name);
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return widget;
}

// The layout's drawing area, border and all, holds the core's visible area.
static_assert(twips(7455) == window_area::pixelWidth + 2 * PictureBox::border);
// The constructor sizes the PictureBox from window_area, then place() sets its geometry from these
// twips. A change to only one of the two stops the build here instead of cutting off or padding
// the canvas.
static_assert(twips(6135) == window_area::pixelHeight + 2 * PictureBox::border);

}  // namespace

// Members are made in the order the header declares them, whatever the order written here. The
// parts take references to the controls, the session and earlier parts, so a part moved above one
// it uses in the header would be handed something not yet made. The session reads through port_,
// the switch, so its source can change while the session stays the same.
MainWindow::MainWindow(PortIo& port, const QString& startPort, QWidget* parent)
    : QMainWindow(parent),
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
      port_(port),
      session_(port_, *pic_),
      status_(std::make_unique<StatusText>(*this, *timer1_)),
      saver_(std::make_unique<Saver>(*this, *pic_, session_, *status_)),
      guard_(std::make_unique<ScanGuard>(*this, *pic_, session_, *saver_)),
      restitcher_(std::make_unique<RestitchRunner>(*this, session_, *status_, *saver_)),
      sensors_(std::make_unique<SensorPicker>(*portsel_, port, port_, session_, *status_, *guard_, startPort)),
      acquisition_(std::make_unique<AcquisitionControl>(*gobutton_, *timer1_, *pic_, session_, *sensors_, *guard_,
                                                        *status_)),
      live_(new LiveRestitch(this))
{
    // The session holds this sink without owning it, so the destructor has to take it out again
    // before deleting it.
    session_.addSink(*live_);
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
    // Qt puts the second widget right after the first, so the chain is built link by link from the
    // front. Calls in another order could undo links already made.
    setTabOrder(portsel_, pic_);
    setTabOrder(pic_, gobutton_);
    setTabOrder(gobutton_, scanmode_);

    timer1_->setObjectName("Timer1");
    // A tick every 50 ms asks for 20 frames a second. LiveQueue's 400 places are twenty seconds of
    // frames at that pace (400 / 20), so a shorter interval shrinks that reserve. The precise
    // timer type avoids the few percent of drift Qt allows its default timers.
    timer1_->setInterval(50);
    timer1_->setTimerType(Qt::PreciseTimer);

    // The menus come first because the slots connected in wireParts() use the QAction members,
    // which are null until buildMenus() sets them. The start port is loaded last, so that whatever
    // signals it sets off find both in place.
    buildMenus();
    wireParts();

    // Load: the start port chosen.
    sensors_->load();
    portsel_->setFocus();
}

// The live re-stitch leaves the session's sinks and goes first (its thread
// stopped with it), then the parts, the last made first (the re-stitcher's
// thread is stopped with its part), then the session, then the controls
// they used.
MainWindow::~MainWindow()
{
    session_.removeSink(*live_);
    // Deleting it here also takes it off the window's list of children, so QObject's own cleanup
    // does not delete it a second time.
    delete live_;
}

void MainWindow::wireParts()
{
    connect(gobutton_, &QPushButton::clicked, acquisition_.get(), &AcquisitionControl::goClicked);
    // toggled is emitted for setChecked() in code as well as for a user's click, so code that only
    // brings the box up to date must block its signals, or it would end up in scanmodeChanged().
    connect(scanmode_, &QCheckBox::toggled, this, &MainWindow::scanmodeChanged);
    connect(portsel_, &QComboBox::currentTextChanged, sensors_.get(), &SensorPicker::portChosen);
    connect(timer1_, &QTimer::timeout, acquisition_.get(), &AcquisitionControl::timerTick);
    connect(pic_, &PictureBox::canvasChanged, this,
            [this] { saveMosaic_->setEnabled(!pic_->paintedRect().isEmpty()); });

    connect(acquisition_.get(), &AcquisitionControl::recordingChanged, this, &MainWindow::showRecordingSaveable);
    connect(acquisition_.get(), &AcquisitionControl::scanModeFollowed, this, [this] {
        // The recording's scan cleared the area, as its own scan did: what
        // was there is in the recording's file, and asks for no saving.
        guard_->forget();
        showScanMode();
    });
    // The old source must not be read by a tick while it is being exchanged, so acquisition stops
    // on this signal. The user has to press "Go" again for the new one.
    connect(sensors_.get(), &SensorPicker::switching, this, [this] {
        if (acquisition_->running()) acquisition_->stop();
    });
    connect(sensors_.get(), &SensorPicker::recordingInUse, this, &MainWindow::startRecordingAfresh);
    connect(sensors_.get(), &SensorPicker::liveSensorInUse, this, &MainWindow::showLiveSensor);
    connect(restitcher_.get(), &RestitchRunner::ended, this, &MainWindow::restitchEnded);
    // Handed over as a function, so that the sensor, the port and the start time are looked up
    // when a header is wanted, not fixed now, before a "Go" has been pressed.
    saver_->setRecordingHeader([this] {
        return files::RecordingHeader{{}, session_.sensorInUse(windowRemedies()), sensors_->recordingPort(),
                                      files::utcTimestamp(acquisition_->startedAt())};
    });
}

// Actions whose availability changes are kept in members and start disabled; the signals connected
// in wireParts() and the show and start methods below enable them once there is something to act
// on.
void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open Recording…"), QKeySequence::Open, this, &MainWindow::chooseRecordingFile);
    file->addSeparator();
    file->addAction(tr("&Save Picture…"), QKeySequence::Save, this, [this] { saver_->choose(Saver::Kind::Picture); });
    saveMosaic_ = file->addAction(tr("Save &Mosaic…"), QKeySequence(tr("Ctrl+Shift+S")), this,
                                  [this] { saver_->choose(Saver::Kind::Mosaic); });
    saveMosaic_->setEnabled(false);
    saveRecording_ = file->addAction(tr("Save &Recording…"), this, [this] { saver_->choose(Saver::Kind::Recording); });
    saveRecording_->setEnabled(false);
    // Unlike the other saves this only asks for the name here, because the work goes on to the
    // re-stitcher. An empty path means no name was given, and nothing begins.
    saveRestitched_ = file->addAction(tr("Save Re-s&titched Mosaic…"), this, [this] {
        const QString path = saver_->askPath(Saver::Kind::Restitched);
        if (!path.isEmpty()) saveRestitchedMosaic(path);
    });
    saveRestitched_->setEnabled(false);
    file->addSeparator();
    // Quitting goes through close(), and so through closeEvent() and its question about an unsaved
    // scan.
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(tr("&Copy Picture"), QKeySequence::Copy, this, &MainWindow::copyPicture);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(tr("&Whole Mosaic"), this, &MainWindow::showMosaicView);
    QMenu* sensor = menuBar()->addMenu(tr("&Sensor"));
    simulatedPage_ = sensor->addAction(tr("Simulated &Page…"), this, &MainWindow::showPageWindow);
    simulatedPage_->setEnabled(false);
    simulatedPage_->setToolTip(tr("Only with the simulated sensor"));
    // The lambda is needed for the default argument: a pointer to useLiveSensor would not carry
    // the empty port, which stands for the list's first entry.
    liveSensor_ = sensor->addAction(tr("&Live Sensor"), this, [this] { useLiveSensor(); });
    liveSensor_->setToolTip(tr("The sensor on the chosen port again, in place of the recording"));
    liveSensor_->setEnabled(false);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("Check &Wiring"), acquisition_.get(), &AcquisitionControl::checkWiring);
    help->addSeparator();
    help->addAction(tr("&About Korvix"), this, &MainWindow::about);
}

// When this runs the box has already changed, but the session has not. With no unsaved scan the
// session simply follows; otherwise box and session must agree again until the user decides.
void MainWindow::scanmodeChanged(bool on)
{
    if (!guard_->scanUnsaved()) {
        session_.setscanmode(on);
        return;
    }
    // The box goes back until the question is answered.
    {
        const QSignalBlocker quiet(scanmode_);
        scanmode_->setChecked(!on);
    }
    // Say a scan is unsaved and the user clears the box: `on` is false, the box is silently ticked
    // again, and only consent runs this function, which clears it and passes false to the session.
    // Without consent nothing is left to undo. `on` is captured by value, so the function may run
    // after this method has returned.
    guard_->unlessScanLost(on ? tr("entering scan mode afresh") : tr("leaving scan mode"), [this, on] {
        const QSignalBlocker quiet(scanmode_);
        scanmode_->setChecked(on);
        guard_->forget();
        session_.setscanmode(on);
    });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The function given to the guard closes the window again once the question is settled. That
    // brings a new close event through here, and the guard is asked afresh.
    if (guard_->allowsClosing([this] { close(); })) {
        // A re-stitch under way is given up: nothing of it is saved.
        restitcher_->cancel();
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
}

// The opposite direction to scanmodeChanged(): the box follows the session. Signals are blocked so
// that the update is not taken for a click, which would set the mode again or ask about a lost
// scan.
void MainWindow::showScanMode()
{
    const QSignalBlocker quiet(scanmode_);
    scanmode_->setChecked(session_.scanning());
    // A recording sets scan mode frame by frame, as it was recorded.
    scanmode_->setEnabled(!sensors_->replaying());
    scanmode_->setToolTip(sensors_->replaying() ? tr("Scan mode as the recording was made") : QString());
}

void MainWindow::showRecordingSaveable()
{
    const bool recorded = !session_.recording().empty();
    // This runs as the recording grows, so the action is touched only when its state really
    // changes.
    if (saveRecording_->isEnabled() != recorded) saveRecording_->setEnabled(recorded);
    // Once a scan has stopped, or a replay has ended.
    const auto& frames = session_.recording().frames();
    // The test for running comes first, so the search through the whole recording is skipped
    // during acquisition instead of being repeated as frames arrive.
    const bool stitchable = !acquisition_->running() &&
                            std::any_of(frames.begin(), frames.end(), [](const RecordedFrame& f) { return f.scanning; });
    // Acts on the change only. After a scan, "Stop" turns this from false to true and the save is
    // offered; the next "Go" turns it back, which cancels a re-stitch under way. The Whole Mosaic
    // window is told if it exists; one opened later gets the state in showMosaicView().
    if (saveRestitched_->isEnabled() != stitchable) {
        if (!stitchable) restitcher_->cancel();  // the frames it was given are no longer the recording
        saveRestitched_->setEnabled(stitchable);
        if (mosaicView_) mosaicView_->allowRestitched(stitchable);
    }
}

void MainWindow::startRecordingAfresh()
{
    simulatedPage_->setEnabled(false);
    liveSensor_->setEnabled(true);
    const auto& frames = sensors_->recording()->frames();
    // Needs a recording in use, as its pointer is followed unchecked. One without frames starts
    // outside scan mode. The mode is set before showScanMode(), which reads it back from the
    // session.
    session_.setscanmode(!frames.empty() && frames.front().scanning);
    showScanMode();
    guard_->forget();
    sensors_->showInUse();
    acquisition_->showRate();
    showRecordingSaveable();
}

void MainWindow::showLiveSensor()
{
    liveSensor_->setEnabled(false);
    // startRecordingAfresh() disabled the page action but kept simulated_, so the pointer tells
    // whether there is a simulated sensor to return to.
    simulatedPage_->setEnabled(simulated_ != nullptr);
    // A clear area in the scan mode the replay left, as after a clear by the box.
    session_.setscanmode(session_.scanning());
    showScanMode();
    guard_->forget();
    status_->clearRate();
    sensors_->showInUse();
    showRecordingSaveable();
}

// These forwards are defined here because the header only declares the parts' classes, and calling
// them needs their full definitions.
void MainWindow::useBoardAtStart(const std::string& device) { sensors_->useBoardAtStart(device); }
const QString& MainWindow::lastFailure() const { return status_->lastFailure(); }
const QString& MainWindow::lastRestitch() const { return status_->lastRestitch(); }
bool MainWindow::savePicture(const QString& path) { return saver_->savePicture(path); }
bool MainWindow::saveMosaic(const QString& path) { return saver_->saveMosaic(path); }
bool MainWindow::saveRecording(const QString& path) { return saver_->saveRecording(path); }
bool MainWindow::restitching() const { return restitcher_->running(); }
bool MainWindow::scanUnsaved() const { return guard_->scanUnsaved(); }
void MainWindow::setSavePathQuestion(SavePathQuestion ask) { saver_->setSavePathQuestion(std::move(ask)); }
void MainWindow::useRecording(std::shared_ptr<replay::ReplayedSensor> recording)
{
    sensors_->useRecording(std::move(recording));
}
void MainWindow::useLiveSensor(const QString& port) { sensors_->useLiveSensor(port); }
bool MainWindow::openRecording(const QString& path) { return sensors_->openRecording(path); }
const replay::ReplayedSensor* MainWindow::recording() const { return sensors_->recording(); }

void MainWindow::watchRestitchStages(std::function<void(RestitchStage)> watcher)
{
    restitcher_->watchStages(std::move(watcher));
}

bool MainWindow::saveRestitchedMosaic(const QString& path)
{
    const std::optional<RestitchOutput> output = saver_->restitchedOutput(path);
    // With no output for this name the re-stitcher is not started and the result is false; the &&
    // also keeps the empty optional from being dereferenced.
    return output && restitcher_->save(path, *output);
}

void MainWindow::chooseRecordingFile()
{
    // Where the last file went, if one did; the save folder stays as it was.
    const QString folder = saver_->folder().isEmpty() ? QDir::homePath() : saver_->folder();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Recording"), folder,
                                                      Saver::recordingFilters() + QStringLiteral(";;") +
                                                          tr("All files (*)"));
    if (!path.isEmpty()) openRecording(path);
}

void MainWindow::copyPicture()
{
    // A copy: the picture itself looks at the canvas, which the next frame changes.
    QApplication::clipboard()->setImage(pic_->picture().copy());
}

void MainWindow::setSimulatedSensor(sim::SimulatedSensor* sensor)
{
    // Not owned: showPageWindow() passes a reference to it on to the PageWindow, so the sensor
    // must outlive this window. Null disables the menu entry.
    simulated_ = sensor;
    simulatedPage_->setEnabled(sensor != nullptr);
}

void MainWindow::showPageWindow()
{
    // The method is public and can be called without the menu, so the disabled action alone does
    // not keep a null sensor out.
    if (!simulated_) return;
    if (!pageWindow_) pageWindow_ = new PageWindow(*simulated_, this);
    pageWindow_->show();
    // show() does nothing for a window already visible, so these two calls bring one hidden behind
    // others to the front.
    pageWindow_->raise();
    pageWindow_->activateWindow();
}

void MainWindow::showMosaicView()
{
    // Done on the first opening only; connecting again on later ones would start several
    // re-stitches for one request. The current state is passed on by hand, since
    // showRecordingSaveable() tells the view about changes alone.
    if (!mosaicView_) {
        mosaicView_ = new MosaicView(*pic_, this);
        live_->showIn(mosaicView_);
        mosaicView_->allowRestitched(saveRestitched_->isEnabled());
        restitcher_->setMosaicView(mosaicView_);
        connect(mosaicView_, &MosaicView::restitchedWanted, restitcher_.get(), &RestitchRunner::showInView);
    }
    mosaicView_->show();
    mosaicView_->raise();
    mosaicView_->activateWindow();
}

void MainWindow::about()
{
    // KORVIX_VERSION has to be defined by the build as a quoted string, since QStringLiteral
    // accepts only a literal.
    QMessageBox::about(this, tr("About Korvix"),
                       tr("<b>Korvix %1</b><p>Shows live what an optical mouse sensor wired to a parallel port "
                          "sees, and builds a mosaic of a page as the sensor slides over it.</p>")
                           .arg(QStringLiteral(KORVIX_VERSION)));
}

}  // namespace korvix::ui
