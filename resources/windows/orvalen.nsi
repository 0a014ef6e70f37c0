; The Windows installer: for the current user or for all users, a Start menu entry, .dd and
; .dds opened by Orvalen, and an uninstaller that takes away exactly what was put in.
; makensis -INPUTCHARSET UTF8 -DVERSION=... -DSTAGE=folder -DFILES=list -DOUTFILE=... orvalen.nsi
; (FILES: the staged files, one path relative to STAGE a line, folders with "\".)
Unicode true
; A 64-bit installer: the 32-bit one does nothing in a 64-bit system that has no 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma

!define APP Orvalen
!define PROGID_DD "Orvalen.Dictionary"
!define PROGID_DDS "Orvalen.SqlDictionary"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvalen"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP}"
; The uninstaller started by itself takes the kind of user it was installed for: only a per-user
; installation has its entry under HKCU.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${APP}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${APP}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Orvalen developers"

!define MUI_ICON "${STAGE}\orvalen.ico"
!define MUI_UNICON "${STAGE}\orvalen.ico"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

LangString RUNNING ${LANG_RUSSIAN} "Orvalen запущен из папки $INSTDIR. Закройте его и нажмите «Повтор»: пока он работает, его файлы не удалить."
LangString RUNNING ${LANG_ENGLISH} "Orvalen is running from $INSTDIR. Close it and press Retry: its files cannot be removed while it runs."

; $0 := 1 when the program FILE is running. Windows refuses to open for writing a program file
; that a process has mapped to run, whoever runs it (another user, another session): the
; refusal is exactly what would leave the file behind, it needs no help from the program, and
; it tells no other copy of Orvalen, elsewhere, from this one.
!macro IfRunning FILE
  ; GENERIC_WRITE, shared every way, OPEN_EXISTING: nothing is created or changed.
  System::Call 'kernel32::CreateFileW(w "${FILE}", i 0x40000000, i 7, p 0, i 3, i 0, p 0) p .r1 ?e'
  Pop $2
  ${If} $1 = -1
    ${If} $2 = 32  ; ERROR_SHARING_VIOLATION
      StrCpy $0 1
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
!macroend

; Until no program of the folder runs: asks to close it, and with Cancel (silently, at once)
; ends the uninstaller with exit status 2 before anything is changed.
Function un.WaitUntilClosed
  again:
  StrCpy $0 0
  !insertmacro IfRunning "$INSTDIR\orvalen.exe"
  !insertmacro IfRunning "$INSTDIR\orvalen-dump.exe"
  ${If} $0 = 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" /SD IDCANCEL IDRETRY again
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  Call un.WaitUntilClosed
FunctionEnd

; One file type, its icon and its open command.
!macro Associate EXT PROGID DESCRIPTION
  WriteRegStr SHCTX "Software\Classes\${EXT}" "" "${PROGID}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\orvalen.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\orvalen.exe" "%1"'
!macroend

; Takes the type away only while it is still Orvalen's.
!macro Dissociate EXT PROGID
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegKey SHCTX "Software\Classes\${EXT}"
  ${EndIf}
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
!macroend

Section "Orvalen"
  SetOutPath "$INSTDIR"
  !include "${FILES}.install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\orvalen.exe" "" "$INSTDIR\orvalen.exe" 0
  !insertmacro Associate ".dd" "${PROGID_DD}" "Словарь данных"
  !insertmacro Associate ".dds" "${PROGID_DDS}" "Словарь данных SQL"
  ; Explorer shows the new icons and open commands at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Orvalen developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvalen.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Once more: the program may have been started while the uninstaller asked to go on.
  Call un.WaitUntilClosed
  !include "${FILES}.uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  !insertmacro Dissociate ".dd" "${PROGID_DD}"
  !insertmacro Dissociate ".dds" "${PROGID_DDS}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
