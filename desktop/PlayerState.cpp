#include "PlayerState.h"

#include "FileNames.h"
#include "Unit1.h"

PlayerState ReadPlayerState(const TForm1& form) {
    PlayerState s;
    const QString entry = form.PlayingEntry();
    s.playing = !entry.isEmpty();
    // Folder entries are bare names: the current directory is the one they
    // were opened in at the moment the run reports a change.
    s.entry = s.playing ? AbsoluteFileName(entry) : QString();
    s.video = form.PlayingVideo();
    const TMediaPlayer& player = *form.MediaPlayer1;
    s.paused = s.playing && player.Paused();
    if (const std::optional<double> seconds = player.Duration(); s.playing && seconds)
        s.length = qint64(*seconds * 1e6 + 0.5);
    s.volume = player.Volume();
    if (QPushButton* own = form.ActiveOwnButton()) {
        s.canGoNext = form.ActiveNextButton()->isEnabled();
        s.canGoPrevious = form.ActivePreviousButton()->isEnabled();
        // Play resumes a pause; during play it has nothing to do, but the
        // run is there to play.
        s.canPlay = own->isEnabled();
        s.canPause = own->isEnabled();
    } else {
        s.canPlay = form.Button3->isEnabled() || form.Button4->isEnabled();
    }
    return s;
}

QString FileUrl(const QString& absolutePath) {
    return QStringLiteral("file://") +
           QString::fromLatin1(EncodeFileName(absolutePath).toPercentEncoding(QByteArrayLiteral("/")));
}

QString DisplayName(const QString& path) {
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A lone surrogate is an escaped byte; a valid pair stays as it is.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            name[i] = QChar::ReplacementCharacter;
        }
    }
    return name;
}
