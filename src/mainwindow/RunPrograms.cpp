#include "mainwindow/Quorvel.h"

void TQuorvel::connectRunPrograms()
{
}
