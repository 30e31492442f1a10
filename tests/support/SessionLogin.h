#pragma once

#include "LoginData.h"
#include "Pop3Session.h"

// Changes some fields of a session's login data and hands the whole value back, as
// the login dialog and the command line do.
template <typename Change> void EditLogin(Pop3Session& session, Change change)
{
    LoginData login = session.Login();
    change(login);
    session.SetLogin(login);
}
