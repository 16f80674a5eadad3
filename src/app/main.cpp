// SPDX-License-Identifier: MIT
#include "app/ProgramEntry.h"

int main(int argc, char **argv)
{
    return orvane::runProgram(argc, argv);
}
