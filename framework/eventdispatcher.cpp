#include <framework/eventdispatcher.h>

#include <framework/focustracker.h>
#include <framework/messagedlg.h>

#include <core/exceptions.h>

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <exception>

namespace pla::fw {

namespace {

ErrorSink &errorSink() {
    static ErrorSink sink;
    return sink;
}

// Event-loop levels of the runHandler calls in progress. A handler is nested
// when another one runs at the same loop level (a setText firing a change
// handler inside an exit handler): its exception goes on to that caller, so
// the outermost one reports it once. A handler run by a modal box's own loop
// is outermost again: nothing above it could catch without the exception
// crossing Qt's event loop.
QList<int> &activeLevels() {
    static QList<int> levels;
    return levels;
}

int currentLoopLevel() {
    return QThread::currentThread()->loopLevel();
}

void showError(const QString &message) {
    if (const ErrorSink &sink = errorSink()) {
        sink(message);
        return;
    }
    MessageDlg(message, MsgDlgType::Error, mbOK, 0);
}

} // namespace

bool runHandler(const std::function<void()> &handler) {
    const int level = currentLoopLevel();
    QList<int> &levels = activeLevels();
    const bool nested = !levels.isEmpty() && levels.constLast() == level;
    levels.append(level);
    struct Pop {
        QList<int> &levels;
        ~Pop() { levels.removeLast(); }
    };

    if (nested) {
        Pop pop{levels};
        handler();
        return true;
    }
    try {
        Pop pop{levels};
        handler();
        return true;
    } catch (...) {
        // The level is popped: an error box's loop runs handlers as outermost.
        reportCurrentException();
        return false;
    }
}

void reportCurrentException() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    try {
        try {
            std::rethrow_exception(current);
        } catch (const pla::CheckFailure &) {
            // Already shown by MensErro.
        } catch (const pla::Exception &e) {
            showError(e.message());
        } catch (const std::exception &e) {
            showError(QString::fromUtf8(e.what()));
        } catch (...) {
            showError(QStringLiteral("Erro inesperado."));
        }
    } catch (...) {
        // A failing report (a sink that raises) must not reach the event loop.
    }
}

ErrorSink setErrorSink(ErrorSink sink) {
    ErrorSink previous = std::move(errorSink());
    errorSink() = std::move(sink);
    return previous;
}

} // namespace pla::fw
