#pragma once

// The server library's resource module and the ids of its messages. Server
// events are numbered strings of g_ServerModule, formatted in the server's
// language by CServer::LogSimpleEvent / LogTrackingEvent.
#include "ZVServerExport.h"

class CZVModule;

enum ServerMessageId : unsigned {
    ZVSVR_MSG_SERVICE_STARTED = 920,              // "Service started"
    ZVSVR_MSG_SERVICE_STOPPED = 921,              // "Service stopped"
    ZVSVR_MSG_NO_USER_PASSWORD_AUTH = 922,        // "This Velmarck SCADA server does not suppot authentication ..."
    ZVSVR_MSG_LOGIN_NEEDS_USER_NAME = 923,        // "To login you must specify a user name."
    ZVSVR_MSG_GUEST_LOGIN_NOT_ALLOWED = 924,      // "Guest login is not allowed on this Velmarck SCADA server."
    ZVSVR_MSG_AUTO_DETECT_RUNNING = 925,          // "Auto detect is already running."
    ZVSVR_MSG_TEXT_STYLES_OBSOLETE = 926,         // "Global text styles are now obsolete."
    ZVSVR_MSG_TEXT_STYLES_UPDATE_FAILED = 927,    // "Failed to update global text styles: %s"
    ZVSVR_MSG_LOGIN_FAILED = 928,                 // "An attempt to login failed: User '%s'"
    ZVSVR_MSG_USER_LOGGED_ON = 929,               // "User logged on"
    ZVSVR_MSG_USER_LOGGED_OFF = 930,              // "User logged off, time online %s"
    ZVSVR_MSG_LOGIN_BLOCKED_NO_USER = 931,        // "A login attempt was blocked because no user name was provided"
    ZVSVR_MSG_LOGIN_BLOCKED_GUEST = 932,          // "A login attempt as a guest user was blocked because ..."
    ZVSVR_MSG_LOGIN_BLOCKED_NO_OS_AUTH = 933,     // "A login attempt using a user name and password was blocked ..."
    ZVSVR_MSG_USER_LOGGED_ON_AS = 934,            // "User logged on (%s)"
    ZVSVR_MSG_LOGIN_FAILED_WITH_PASSWORD = 935,   // "An attempt to login failed: User '%s', Password '%s'"
    ZVSVR_MSG_INTEGRATED_LOGIN_FAILED = 936,      // "An attempt to login using Windows Integrated security failed: ..."
    ZVSVR_MSG_LOGIN_NEEDS_SECURE_LINK = 937,      // "A logon with a user name and password needs a secure link."
    // Server log files and auto-detection need Configure in zone 0.
    ZVSVR_MSG_NEEDS_CONFIGURE_IN_ZONE_0 = 938,    // "This request needs the Configure right in rights zone 0."
};

// Constant-initialised, so every static object may name it.
extern SERVER_API CZVModule const g_ServerModule;
