#pragma once

#include <QApplication>

// The program's application object, the top of its event loop. Handlers trap their own
// run-time errors; one that still gets here goes to the file-error box and the loop goes on.
// Anything else (an exhausted memory, a broken invariant) is a fault: it is written to standard
// error and told in one box, and the program ends at once without saving, so that the settings
// file stays as it was.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Ends the program on a fault: its description on standard error, one box, the exit code 70,
// and nothing saved.
[[noreturn]] void EndOnFault(const char* what);
