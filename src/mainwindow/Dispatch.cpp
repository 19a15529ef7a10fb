#include "mainwindow/Quorvel.h"

void TQuorvel::connectDispatch()
{
}
