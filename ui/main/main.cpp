#include "orvanta_app.h"

#include <QDialog>

#include <memory>

int main(int argc, char** argv)
{
    COrvantaApp app(argc, argv);
    // An empty dialog stands in for the main window until it exists.
    return app.InitInstanceAndRun([] { return std::make_unique<QDialog>(); });
}
