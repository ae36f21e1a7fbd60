// What libplu_automation exports: it is built with hidden visibility, so only the declarations
// marked here are its interface; everything else stays inside and may change freely.
#pragma once

#define PLU_AUTOMATION_API __attribute__((visibility("default")))
