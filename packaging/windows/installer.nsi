; The Kestrune service tools for Windows: the installation tree of the zip, in Program Files,
; with bin\ on the system PATH so that the programs run from any console.
; A 64-bit installer, like the programs it installs.
Target amd64-unicode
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

Var text     ; the PATH being looked at
Var part     ; what is looked for in it
Var at       ; where it was found, -1 for nowhere
Var piece
Var length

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
  ReadRegStr $text ${ENVIRONMENT} "Path"
  StrCpy $part ";$INSTDIR\bin"
  Call Find
  IntCmp $at -1 0 done done
    WriteRegExpandStr ${ENVIRONMENT} "Path" "$text;$INSTDIR\bin"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  done:
SectionEnd

Section "Uninstall"
  ReadRegStr $text ${ENVIRONMENT} "Path"
  StrCpy $part ";$INSTDIR\bin"
  Call un.Find
  IntCmp $at -1 removed
    StrCpy $piece $text $at
    StrLen $length $part
    IntOp $length $length + $at
    StrCpy $text $text "" $length
    WriteRegExpandStr ${ENVIRONMENT} "Path" "$piece$text"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  removed:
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

; $at: where $part begins in $text (compared without regard to case), -1 when nowhere.
!macro FIND_BODY
  StrLen $length $part
  StrCpy $at 0
  loop:
    StrCpy $piece $text $length $at
    StrCmp $piece "" nowhere
    StrCmp $piece $part found
    IntOp $at $at + 1
    Goto loop
  nowhere:
    StrCpy $at -1
  found:
!macroend
Function Find
  !insertmacro FIND_BODY
FunctionEnd
Function un.Find
  !insertmacro FIND_BODY
FunctionEnd
