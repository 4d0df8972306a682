/*
 * Reads and operates the frames of the page in the embedded browser by sending it script text.
 * Reading, filling and clicking go through libraryCall in the isolated world, while RunPageScript
 * works in the page's own world. Results come back later as maps, which callValue and frameWalkOf
 * turn into values or error texts. SearchByCode combines these: walkFrames waits for the page and
 * lists its frames, eachFrameInTurn takes the search frames one by one, and FillAndSubmit handles
 * each. Longer chains hold the view through a QPointer and stop without calling back once it is
 * gone.
 */
#include "WbCtrl.h"

#include "BrowserView.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QVariantMap>

#include <memory>

namespace WbCtrl {

namespace {

// The frame routines, run in the top page's isolated world and defined once per document.
// body() writes a document's body as MSHTML's innerHTML did, which the result parse and the
// answer tests were written against: upper-case tag names, attribute values that are one
// token without quotes, CR LF line breaks.
// Kept as a script file of its own (scripts/frames.js), compiled into the program.
const QString &frameLibrary()
{
    // Read once. If the resource cannot be opened the library stays empty, and a call then fails
    // on the undefined name kijun, which comes back as an error.
    static const QString library = [] {
        QFile file(QStringLiteral(":/kijun/browser/frames.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return library;
}

// A call of the frame library; its value, or the error it raised, comes back as a map.
QString libraryCall(const QString &call)
{
    // The library goes in front of the call each time, and the line break keeps the call apart
    // from its last line. Of an exception its name is passed on, as in {ok: false, error:
    // "ReferenceError"}.
    return frameLibrary() + u"\n(function () { try { return {ok: true, value: (" + call
        + u")}; } catch (e) { return {ok: false, error: String(e && e.name || e)}; } })();";
}

QString frameText(int index) { return QString::number(index + 1); }

QString deniedText(int index)
{
    return QStringLiteral("%1 番目のフレームの文書を読み取れません（別のサイトの文書です）。").arg(frameText(index));
}

QString noAnswerText() { return QStringLiteral("ブラウザーからページの内容を受け取れませんでした。"); }

// The result of a library call: its value, or an error text.
bool callValue(const QVariant &result, QVariant *value, QString *error)
{
    const QVariantMap map = result.toMap();
    // A result without "ok" means that no answer came, which is kept apart from an answer saying
    // that the operation failed; FillAndSubmit compares the error text to tell the two cases
    // apart.
    if (!result.isValid() || !map.contains(QStringLiteral("ok"))) {
        *error = noAnswerText();
        return false;
    }
    if (!map.value(QStringLiteral("ok")).toBool()) {
        *error
            = QStringLiteral("ページの操作に失敗しました（%1）。").arg(map.value(QStringLiteral("error")).toString());
        return false;
    }
    *value = map.value(QStringLiteral("value"));
    return true;
}

FrameWalk frameWalkOf(const QVariant &result)
{
    FrameWalk walk;
    // Tested before callValue, which would turn the missing document into an error.
    if (!result.isValid())
        return walk; // no document: no frames
    QVariant value;
    if (!callValue(result, &value, &walk.error))
        return walk;
    const QVariantMap map = value.toMap();
    const QVariantList frames = map.value(QStringLiteral("frames")).toList();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QVariantMap f = frames.at(i).toMap();
        Frame frame;
        frame.index = int(i);
        frame.url = f.value(QStringLiteral("url")).toString();
        frame.bodyHtml = f.value(QStringLiteral("html")).toString();
        frame.changed = f.value(QStringLiteral("changed")).toBool();
        frame.notFoundAdded = f.value(QStringLiteral("notFound")).toBool();
        walk.frames.append(frame);
    }
    // An error can come together with frames: those delivered with it stay in the walk. "at"
    // counts from 0, and the message adds 1.
    const QString error = map.value(QStringLiteral("error")).toString();
    const int at = map.value(QStringLiteral("at")).toInt();
    if (error == u"denied")
        walk.error = deniedText(at);
    else if (error == u"nohtml")
        walk.error = QStringLiteral("%1 番目のフレームの文書は HTML 文書ではありません。").arg(frameText(at));
    return walk;
}

} // namespace

void eachFrameInTurn(
    const QList<int> &frames, std::function<void(int, std::function<void()>)> step, std::function<void()> finished)
{
    auto position = std::make_shared<qsizetype>(0);
    // The function refers to itself weakly, since a strong reference would keep it alive for good.
    // Each step gets a strong one inside its next, which keeps the chain alive while an answer is
    // awaited.
    auto next = std::make_shared<std::function<void()>>();
    *next = [frames, step, finished, position, weak = std::weak_ptr<std::function<void()>>(next)] {
        // For frames {2, 5} the order is step(2), step(5), finished. An empty list goes to
        // finished at once, and a step that never calls next ends the chain without finished.
        if (*position >= frames.size()) {
            finished();
            return;
        }
        // The position advances before the step runs, so next may be called from inside it.
        const int frame = frames.at((*position)++);
        step(frame, [keep = weak.lock()] { (*keep)(); });
    };
    (*next)();
}

QString pageWaitError(int waitSeconds)
{
    return QStringLiteral("基準点成果等閲覧サービスのページが %1 秒以内に読み込まれませんでした。").arg(waitSeconds);
}

QString jsString(const QString &text)
{
    // QJsonDocument takes an array or object but no bare string, hence the array whose brackets
    // are cut off. The text a"b becomes ["a\"b"] with 8 characters, and mid(1, 6) leaves "a\"b",
    // quotes included.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    // Line and paragraph separators end a line in older script engines.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

void readFrames(BrowserView *view, bool withHtml, std::function<void(const FrameWalk &)> result)
{
    view->runIsolated(libraryCall(QStringLiteral("kijun.frames(%1)").arg(withHtml ? u"true" : u"false")),
        [result = std::move(result)](const QVariant &value) { result(frameWalkOf(value)); });
}

void walkFrames(BrowserView *view, int waitSeconds, bool withHtml, std::function<void(const FrameWalk &)> result)
{
    const QPointer<BrowserView> guard(view);
    view->whenReady(waitSeconds * 1000, [guard, waitSeconds, withHtml, result = std::move(result)](bool complete) {
        // When the view has gone, result is not called at all; after a timeout it gets an error
        // and no frames.
        if (!guard)
            return;
        if (!complete) {
            FrameWalk walk;
            walk.error = pageWaitError(waitSeconds);
            result(walk);
            return;
        }
        readFrames(guard, withHtml, result);
    });
}

void RunPageScript(BrowserView *view, int frameNo, const QString &script, std::function<void()> done)
{
    // The frame's own eval runs the script in the frame's window, as execScript did.
    const QString call = QStringLiteral("(function (i, s) { try { var w = window[i]; if (w && w.document) w.eval(s); } "
                                        "catch (e) {} })(%1, %2); void 0;")
                             .arg(frameNo)
                             .arg(jsString(script));
    // done runs whether or not the script worked, because the catch swallows its exceptions.
    view->runInPage(call, [done = std::move(done)](const QVariant &) { done(); });
}

// Three steps in order: the fill in the isolated world, the script, if there is one, in the page's
// world, then the click in the isolated world again. Each starts from the callback of the one
// before.
void FillAndSubmit(
    BrowserView *view, int frameNo, const QString &text, const QString &password, const QString &script, Done done)
{
    const QPointer<BrowserView> guard(view);
    // Both texts go into one arg call, which replaces the two places at once. With chained calls a
    // first text holding "%3" would itself be altered by the second.
    const QString fill = QStringLiteral("kijun.fill(%1, %2, %3)").arg(frameNo).arg(jsString(text), jsString(password));
    view->runIsolated(libraryCall(fill), [guard, frameNo, script, done = std::move(done)](const QVariant &result) {
        if (!guard)
            return;
        QVariant filled;
        QString error;
        if (!callValue(result, &filled, &error)) {
            done(error == noAnswerText() ? error : deniedText(frameNo));
            return;
        }
        if (!filled.toBool()) {
            done(QString()); // no document: nothing below happens
            return;
        }
        auto click = [guard, frameNo, done] {
            if (!guard)
                return;
            const QString call = QStringLiteral("kijun.clickCell(%1, %2)").arg(frameNo).arg(jsString(LoginCellText));
            guard->runIsolated(libraryCall(call), [frameNo, done](const QVariant &clicked) {
                QVariant value;
                QString error;
                if (!callValue(clicked, &value, &error))
                    done(error == noAnswerText() ? error : deniedText(frameNo));
                else
                    done(QString());
            });
        };
        if (script.isEmpty())
            click();
        else
            RunPageScript(guard, frameNo, script, click);
    });
}

QString searchScript(const QString &requestId, QString *error)
{
    if (requestId.isEmpty()) {
        *error = QStringLiteral(
            "検索に使う要求識別子が設定されていません。"
            "プログラムのフォルダーの endpoints.ini の [endpoints] に search_request_id を設定して下さい。");
        return {};
    }
    for (const QChar c : requestId) {
        // Only ASCII digits pass; a full-width digit, which QChar::isDigit would accept, is
        // refused.
        if (c < u'0' || c > u'9') {
            *error = QStringLiteral("endpoints.ini の search_request_id は数字だけで設定して下さい。");
            return {};
        }
    }
    // The page's own search, as the service's search button runs it. The code and the datum
    // type are encoded into the address; for the 13-character codes the service takes, the
    // encoding changes nothing.
    return QStringLiteral(
        "var Data = document.getElementById(\"ioCode\").value;\n"
        "if (Data == \"\") {\n"
        "    document.getElementById(\"ioxStatus\").innerHTML = %1;\n"
        "} else if (Data.length != 13) {\n"
        "    document.getElementById(\"ioxStatus\").innerHTML = %2;\n"
        "} else if (Progress(true, \"\") == false) {\n"
        "    var DataT = (parent.objDatum != null) ? parent.objDatum.gDatumType : \"\";\n"
        "    oxhttpSubmit = new XMLHttp(\"GET\", \"ReqDB.ashx?SID=\" + %3 + \"&Type=DatumView&DataT=\""
        " + encodeURIComponent(DataT) + \"&DataN=1&Data=\" + encodeURIComponent(Data) + \"&ptyp=SbyCode\","
        " true, SubmitXmlHttp);\n"
        "    oxhttpSubmit.create();\n"
        "    oxhttpSubmit.Send(null);\n"
        "}\n")
        .arg(jsString(QStringLiteral("基準点コードを入力して下さい")),
            jsString(QStringLiteral("基準点コードは１３桁です")), jsString(requestId));
}

void SearchByCode(BrowserView *view, int waitSeconds, const QString &code, const QString &script,
    std::function<void(int, const QString &)> done)
{
    const QPointer<BrowserView> guard(view);
    walkFrames(view, waitSeconds, false, [guard, code, script, done = std::move(done)](const FrameWalk &walk) {
        QList<int> searchFrames;
        for (const Frame &f : walk.frames) {
            if (f.url.contains(SearchFrame))
                searchFrames.append(f.index);
        }
        // Counts the search frames found, not those finished: if the second of two fails, done
        // gets 2 and the error.
        const int count = int(searchFrames.size());
        // The first error ends the search; frames handled before it stay handled.
        eachFrameInTurn(
            searchFrames,
            [guard, code, script, done, count](int frame, std::function<void()> next) {
                if (!guard)
                    return;
                // The code is filled in a first round without a script. The script, which reads it
                // from ioCode, is sent only after that round reported no error.
                FillAndSubmit(guard, frame, code, QString(), QString(), [=](const QString &error) {
                    if (!error.isEmpty()) {
                        done(count, error);
                        return;
                    }
                    if (!guard)
                        return;
                    FillAndSubmit(guard, frame, QString(), QString(), script, [=](const QString &error) {
                        if (!error.isEmpty())
                            done(count, error);
                        else
                            next();
                    });
                });
            },
            [done, count, error = walk.error] { done(count, error); });
    });
}

void armAnswerWatch(BrowserView *view, std::function<void()> done)
{
    // The result is ignored, so done runs even when arming failed, and the caller goes on with its
    // search.
    view->runIsolated(libraryCall(QStringLiteral("kijun.arm(%1)").arg(jsString(NotFoundText))),
        [done = std::move(done)](const QVariant &) { done(); });
}

} // namespace WbCtrl
