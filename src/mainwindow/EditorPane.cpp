#include "mainwindow/Quorvel.h"

void TQuorvel::connectEditorPane()
{
}

void TQuorvel::FormClose()
{
}
