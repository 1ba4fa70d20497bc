// The update program.
#include "updater/app.h"

int main(int argc, char** argv) { return updater::InitInstance(argc, argv); }
