#include "MailvaneResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResourcesFromQrc()
{
    Q_INIT_RESOURCE(resources);
}

void InitMailvaneResources()
{
    InitResourcesFromQrc();
}
