// Host report core: carries the user instance of the session that the host
// runs for. Set up by the host application; read-only to modules.
#pragma once

class CGReportCore {
 public:
  CGReportCore() = default;  // no user instance
  explicit CGReportCore(unsigned long userInstance)
      : hasUserInstance_(true), userInstance_(userInstance) {}
  virtual ~CGReportCore();

  virtual int HasUserInstance() const;
  // The 32-bit user instance; meaningful only when HasUserInstance.
  virtual unsigned long GetUserInstance() const;

 private:
  bool hasUserInstance_ = false;
  unsigned long userInstance_ = 0;
};
