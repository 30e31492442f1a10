#pragma once

#include "Shell.h"

#include <QList>
#include <QUrl>

// Collects what the program hands to the default application instead of starting a
// browser or a mail program, for as long as it lives; then the opener it replaced
// is back.
class RecordingOpener
{
public:
    RecordingOpener()
        : Previous(SetShellOpener([this](const QUrl& url) {
            Opened.append(url);
            return Answer;
        }))
    {
    }
    ~RecordingOpener() { SetShellOpener(Previous); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    QList<QUrl> Opened;
    // What the opener reports back; false plays a desktop without a launcher.
    bool Answer = true;

private:
    Opener Previous;
};
