; The Kestrune service tools for Windows: the installation tree of the zip, in Program Files,
; with bin\ on the system PATH so that the programs run from any console.
Unicode true
!include "WinMessages.nsh"

Name "Kestrune service tools ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kestrune tools"
RequestExecutionLevel admin
ShowInstDetails show

!define ENVIRONMENT 'HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"'
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestruneTools"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Programs"
  SetOutPath "$INSTDIR"
  File "${TREE}\README-Windows.txt"
  SetOutPath "$INSTDIR\bin"
  File "${TREE}\bin\*.exe"
  SetOutPath "$INSTDIR\lib\kestrune"
  File "${TREE}\lib\kestrune\README.txt"
  SetOutPath "$INSTDIR\lib\vexa-upgrader"
  File "${TREE}\lib\vexa-upgrader\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kestrune service tools"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'

  ; bin\ at the end of the PATH, once.
  ReadRegStr $0 ${ENVIRONMENT} "Path"
  Push "$0;"
  Push "$INSTDIR\bin;"
  Call StrContains
  Pop $1
  StrCmp $1 "" 0 +2
    WriteRegExpandStr ${ENVIRONMENT} "Path" "$0;$INSTDIR\bin"
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

Section "Uninstall"
  ReadRegStr $0 ${ENVIRONMENT} "Path"
  Push $0
  Push ";$INSTDIR\bin"
  Call un.StrRemove
  Pop $0
  WriteRegExpandStr ${ENVIRONMENT} "Path" $0
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  Delete "$INSTDIR\bin\*.exe"
  Delete "$INSTDIR\lib\kestrune\README.txt"
  Delete "$INSTDIR\lib\vexa-upgrader\README.txt"
  Delete "$INSTDIR\README-Windows.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR\lib\kestrune"
  RMDir "$INSTDIR\lib\vexa-upgrader"
  RMDir "$INSTDIR\lib"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Stack: haystack, needle -> the needle's place onwards in the haystack, or "".
Function StrContains
  Exch $1 ; needle
  Exch
  Exch $0 ; haystack
  Push $2
  Push $3
  Push $4
  StrLen $2 $1
  StrCpy $3 0
  loop:
    StrCpy $4 $0 $2 $3
    StrCmp $4 $1 found
    StrCmp $4 "" notfound
    IntOp $3 $3 + 1
    Goto loop
  found:
    StrCpy $0 $0 "" $3
    Goto done
  notfound:
    StrCpy $0 ""
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Stack: text, part -> text without the first occurrence of part.
Function un.StrRemove
  Exch $1 ; part
  Exch
  Exch $0 ; text
  Push $2
  Push $3
  Push $4
  Push $5
  StrLen $2 $1
  StrCpy $3 0
  loop:
    StrCpy $4 $0 $2 $3
    StrCmp $4 $1 found
    StrCmp $4 "" done
    IntOp $3 $3 + 1
    Goto loop
  found:
    StrCpy $4 $0 $3
    IntOp $5 $3 + $2
    StrCpy $5 $0 "" $5
    StrCpy $0 "$4$5"
  done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
