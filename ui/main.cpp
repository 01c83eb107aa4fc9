#include "ui/kestrom_app.h"

int main(int argc, char** argv)
{
    CKestromApp app(argc, argv);
    return app.run();
}
