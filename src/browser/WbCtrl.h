#pragma once

#include <QList>
#include <QString>

#include <functional>

class BrowserView;

// Page automation over the frames of the survey-results service's page: the frame walk,
// filling fields, running page scripts and searching by station code. The routines keep no
// state; the browser answers later, so each one reports through a callback, which always
// runs on the user-interface thread and never before the routine has returned. Values that
// travel into scripts are written as JavaScript string literals, never spliced in raw.
namespace WbCtrl {

// URL markers of the service's frames (case-sensitive).
inline const QString LoginFrame = QStringLiteral("iFrmLogin");
inline const QString SearchFrame = QStringLiteral("iFrmSearchCode");
inline const QString ResultFrame = QStringLiteral("iFrmDatumView");
// What the search frame shows when the service has no station of the code.
inline const QString NotFoundText = QStringLiteral("該当データがありませんでした");
// The text of the cell that FillAndSubmit clicks.
inline const QString LoginCellText = QStringLiteral("ログイン");

// One frame of the top document as the walk sees it.
struct Frame
{
    int index = -1; // 0-based position among the top document's frames
    QString url; // its document's URL
    QString bodyHtml; // its body's HTML in MSHTML's form; filled only when asked for
    // Whether the document was replaced or changed since the last armAnswerWatch(), and
    // whether a change added the not-found text (both true when nothing was armed).
    bool changed = true;
    bool notFoundAdded = true;
};

// The frames in frame order, up to the first frame that could not be read; error says why
// the walk stopped early (the frames before it stay valid).
struct FrameWalk
{
    QList<Frame> frames;
    QString error;
};

using Done = std::function<void(const QString &error)>;

// The frame walk: waits (at most waitSeconds) until the top document is complete, then
// reads every frame of it. A view without a document has no frames.
void walkFrames(BrowserView *view, int waitSeconds, bool withHtml, std::function<void(const FrameWalk &)> result);

// The frames as they stand now, without waiting for the page.
void readFrames(BrowserView *view, bool withHtml, std::function<void(const FrameWalk &)> result);

// Runs script in the window of frame frameNo, in the page's own world; every error, the
// page's script errors included, is dropped. Nothing happens for a missing frame.
void RunPageScript(BrowserView *view, int frameNo, const QString &script, std::function<void()> done);

// Fills every INPUT of frame frameNo whose type is exactly "text" with text and every one
// whose type is exactly "password" with password (empty values leave the fields alone),
// runs script when given, then clicks the first TD whose outerText is "ログイン".
void FillAndSubmit(
    BrowserView *view, int frameNo, const QString &text, const QString &password, const QString &script, Done done);

// The service's search script for a request identifier; empty, with error set, when the
// identifier is missing or not decimal digits.
QString searchScript(const QString &requestId, QString *error);

// Puts code into every text field of every search frame and runs the search script there;
// reports the number of search frames met. The answer arrives later, in the frames.
void SearchByCode(BrowserView *view, int waitSeconds, const QString &code, const QString &script,
    std::function<void(int searchFrames, const QString &error)> done);

// Starts watching every frame for changes, so that an answer left standing from an earlier
// search can be told from a fresh one (Frame::changed, Frame::notFoundAdded).
void armAnswerWatch(BrowserView *view, std::function<void()> done);

// Runs step(frame, next) for each frame in turn, the next one once step calls next;
// finished runs after the last. A step that never calls next ends the round.
void eachFrameInTurn(const QList<int> &frames, std::function<void(int frame, std::function<void()> next)> step,
    std::function<void()> finished);

// The error of a page that did not complete within the wait.
QString pageWaitError(int waitSeconds);

// text as a JavaScript string literal.
QString jsString(const QString &text);

} // namespace WbCtrl
