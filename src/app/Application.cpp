#include "app/Application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace {

constexpr int kFaultExitCode = 70;  // an internal software error

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const platform::RuntimeError& e) {
        tb::Quiet([&] { tb::ShowFileError(e.number()); });
    } catch (const tb::GiveUp&) {
        // The user gave the operation up in the file-error box: nothing more to say.
    } catch (const std::exception& e) {
        EndOnFault(e.what());
    } catch (...) {
        EndOnFault("an exception of unknown type");
    }
    return false;
}

void EndOnFault(const char* what) {
    std::fprintf(stderr, "tb104: internal fault, ending without saving: %s\n", what);
    std::fflush(stderr);
    static bool ending = false;
    if (!ending) {
        ending = true;
        // While the box waits, no handler runs a close (whose unload would save) and the
        // schedule timer starts no run.
        platform::HandlerScope scope;
        QString text;
        tb::Quiet(
            [&] { text = tb::LoadResString(tb::MsgInternalFaultEnds) + QStringLiteral("\r\n"); });
        platform::MsgBox(text + QString::fromLocal8Bit(what), platform::vbCritical);
    }
    std::_Exit(kFaultExitCode);
}
