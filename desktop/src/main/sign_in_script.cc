/*
 * Defines the script as one raw string, so its quotes and backslashes need no C++ escapes. The
 * header's extern declaration gives the const array external linkage.
 */
#include "main/sign_in_script.h"

namespace pavix {

// The 60 retries span about 15 seconds. The result reports the first attempt alone; a later click
// isn't returned.
const char kOpenSignInScript[] = R"JS((() => {
  const labels = ["sign in", "log in", "登录", "登入", "登录账户", "登录帐号"];
  const normalize = (text) => String(text == null ? "" : text).replace(/\s+/g, " ").trim().toLocaleLowerCase();
  const attempt = () => {
    for (const element of document.querySelectorAll("button, a, [role=\"button\"]")) {
      const visible = normalize(element.innerText != null ? element.innerText : element.textContent);
      const aria = normalize(element.getAttribute("aria-label"));
      if (labels.includes(visible) || labels.includes(aria)) {
        element.click();
        return true;
      }
    }
    return false;
  };
  if (attempt()) return true;
  let attempts = 0;
  const timer = setInterval(() => {
    attempts += 1;
    if (attempt() || attempts >= 60) clearInterval(timer);
  }, 250);
  return false;
})())JS";

}  // namespace pavix
