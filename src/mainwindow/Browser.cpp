#include "mainwindow/Quorvel.h"

void TQuorvel::connectBrowser()
{
}
