/*
 * Answers both questions about the user instance from the object's own fields without changing
 * them, and traces each answer; only HasUserInstance also enters it in the call record.
 */
#include "host/report_core.h"

#include <string>

#include "hostsdk/call_record.h"
#include "hostsdk/trace.h"

CGReportCore::~CGReportCore() = default;

int CGReportCore::HasUserInstance() const {
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kUserInstance, hasUserInstance_ ? 1 : 0, {});
  }
  if (auto* trace = hostsdk::CurrentTrace()) trace->Add("HasUserInstance", hasUserInstance_ ? "-> yes" : "-> no");
  return hasUserInstance_ ? 1 : 0;
}

unsigned long CGReportCore::GetUserInstance() const {
  if (auto* trace = hostsdk::CurrentTrace()) trace->Add("GetUserInstance", "-> " + std::to_string(userInstance_));
  return userInstance_;
}
