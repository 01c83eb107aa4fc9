#include "ui/app/kestrom_app.h"

int main(int argc, char** argv)
{
    if (const auto exitCode = CKestromApp::answerInfoOptions(argc, argv))
        return *exitCode;
    CKestromApp app(argc, argv);
    return app.run();
}
