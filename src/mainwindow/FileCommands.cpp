#include "mainwindow/Quorvel.h"

void TQuorvel::connectFileCommands()
{
}
