// The program: start-up and the message loop (RunOrvalen).

#include "Orvalen.h"

int main(int argc, char** argv) {
    return RunOrvalen(argc, argv);
}
