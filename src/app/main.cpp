#include "app/Application.h"
#include "app/Start.h"
#include "platform/Removals.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    if (!StartProgram()) {
        return 0;
    }
    const int code = QApplication::exec();
    // A removal of our own scratch still under way stops here; the next start finishes it.
    platform::StopBackgroundRemovals();
    return code;
}
