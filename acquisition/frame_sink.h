// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"
#include "model/recorded_frame.h"

namespace korvix {

// What a frame changed in the status a front end shows.
struct FrameNews {
    bool newRate = false;          // a second has passed: a new rate is ready
    bool silenceChanged = false;   // no sensor answers now, or one answers again
    bool scanModeChanged = false;  // a followed recording entered or left scan mode
    bool recordingBegan = false;   // this frame is the first of a new recording
    [[nodiscard]] bool statusChanged() const { return newRate || silenceChanged; }
};

// One frame as the session hands it on: read, painted into the drawing area
// and added to the recording.
struct SessionFrame {
    const FrameReport& report;      // as read: levels, counts, the bytes
    const RecordedFrame& recorded;  // as the recording keeps it (its time since Go, its scan flag)
    FrameNews news;
};

// Something fed every frame the session reads: the window's picture, which
// shows what the frame painted; what a front end shows of the recording; a
// live re-stitcher in scan mode; korvix-probe's frame output and status
// line. The session calls each after the frame, in the order they were
// added, on the thread that reads frames. A frame must allocate nothing and
// make no system call of its own (the register traffic aside): a sink that
// needs either (a file, another thread's queue) sets its room aside when it
// is added and hands the frame on without blocking.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frameDone(const SessionFrame& frame) = 0;

protected:
    FrameSink() = default;
    FrameSink(const FrameSink&) = default;
    FrameSink& operator=(const FrameSink&) = default;
};

}  // namespace korvix
