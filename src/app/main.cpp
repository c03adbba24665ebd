#include "app/Application.h"
#include "app/Start.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    if (!StartProgram()) {
        return 0;
    }
    return QApplication::exec();
}
