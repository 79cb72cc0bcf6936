// main.cpp — module set-up, then the server. Nothing is read from the command
// line or the environment.
#include "server/TServer.h"

int main()
{
    TServer::ResetClassState();
    TServer::Init();
}
