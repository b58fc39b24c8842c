// Application-framework class library of the host platform: the application
// object every module carries, its message map, and the modal message box.
//
// A module holds exactly one CWinApp-derived object at namespace scope. Its
// construction registers it with the class library (the module set-up); its
// destruction unregisters it (the module termination). Nothing else happens.
#pragma once

enum : unsigned {
  MB_OK = 0,
  MB_YESNO = 4,
};

enum : int {
  IDOK = 1,
  IDYES = 6,
  IDNO = 7,
};

// Shows a modal message box and blocks the calling thread until it is
// answered. No caption is taken; the platform supplies it. Returns the button
// the user chose (IDOK, IDYES, IDNO).
int AfxMessageBox(const char* text, unsigned type = MB_OK, unsigned helpContext = 0);

struct AFX_MSGMAP_ENTRY {
  unsigned message;  // 0 ends the table
  void (*handler)();
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Declares the message-map accessor of a class.
#define DECLARE_MESSAGE_MAP()                              \
 protected:                                                \
  static const AFX_MSGMAP* GetThisMessageMap();            \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                  \
      {0, nullptr}};                                                       \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                           \
  }

class CObject {
 public:
  virtual ~CObject();

 protected:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

class CCmdTarget : public CObject {
 public:
  // The class's message map; derived classes chain to their base's map.
  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

class CWinThread : public CCmdTarget {
 public:
  const AFX_MSGMAP* GetMessageMap() const override;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  const char* AppName() const { return appName_; }
  const AFX_MSGMAP* GetMessageMap() const override;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();

 private:
  const char* appName_;
};
