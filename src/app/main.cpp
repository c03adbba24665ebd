#include <QApplication>

#include "app/Start.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!StartProgram()) {
        return 0;
    }
    return app.exec();
}
