#pragma once

// Private to the user authentication: the few PAM types and constants it
// uses. libpam is loaded at run time, so the build needs none of its headers;
// these follow PAM's documented, stable application interface.

struct pam_handle; // opaque

struct pam_message {
    int msg_style;
    char const* msg;
};

struct pam_response {
    char* resp;
    int resp_retcode;
};

struct pam_conv {
    int (*conv)(int count, pam_message const** messages, pam_response** responses, void* context);
    void* appdata_ptr;
};

namespace zvpam {

// Results.
constexpr int Success = 0;
constexpr int BufferError = 5;     // PAM_BUF_ERR
constexpr int AuthError = 7;       // PAM_AUTH_ERR
constexpr int AccountExpired = 13; // PAM_ACCT_EXPIRED
constexpr int ConversationError = 19; // PAM_CONV_ERR

// Flags.
constexpr int Silent = 0x8000;              // PAM_SILENT
constexpr int DisallowNullAuthToken = 0x1;  // PAM_DISALLOW_NULL_AUTHTOK

// Message styles.
constexpr int PromptEchoOff = 1; // PAM_PROMPT_ECHO_OFF
constexpr int PromptEchoOn = 2;  // PAM_PROMPT_ECHO_ON
constexpr int ErrorMessage = 3;  // PAM_ERROR_MSG
constexpr int TextInfo = 4;      // PAM_TEXT_INFO

// Items of pam_set_item.
constexpr int FailDelayItem = 10; // PAM_FAIL_DELAY: the application waits the fail delay itself

// Most messages one conversation call may carry.
constexpr int MaxMessages = 32; // PAM_MAX_NUM_MSG

} // namespace zvpam
