; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer: Italian pages, the licence, an install for the current
; user alone (no administrator rights) into a folder of their choice, a
; Start-menu entry, a desktop shortcut if asked for on the last page (unticked,
; and never in a silent install), and an uninstaller listed in the system's Apps and Features
; that removes exactly the files it installed. Silent with /S, folder with /D=.
; makensis -DVERSION=1.0 -DFOLDER=<portable folder> -DLISTS=<folder of the
;   file lists> -DLICENSE=<licence text> -DICON=<.ico> -DOUTFILE=<setup.exe>
; A 64-bit installer for the 64-bit program; Wine here runs 64-bit programs only.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

!define NAME "Quintaro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define SETTINGS_KEY "Software\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
ShowInstDetails hide
ShowUninstDetails hide
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1040 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1040 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1040 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1040 "FileDescription" "Installazione di ${NAME} ${VERSION}"
VIAddVersionKey /LANG=1040 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quintaro.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Avvia ${NAME}"
; The finish page's second tick box, used for the desktop shortcut.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Crea un collegamento sul desktop"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

; The file error box's buttons are the system's (Abbandona, Interrompi or Abort
; by the system's language): the text names none of them.
LangString ^FileError ${LANG_ITALIAN} "Impossibile scrivere il file:$\r$\n$\t$\"$0$\"$\r$\nSe è in uso, chiudi il programma che lo usa e riprova; altrimenti interrompi l'installazione o salta questo file."
LangString ^FileError_NoIgnore ${LANG_ITALIAN} "Impossibile scrivere il file:$\r$\n$\t$\"$0$\"$\r$\nSe è in uso, chiudi il programma che lo usa e riprova; altrimenti interrompi l'installazione."

; Quintaro.exe holds this mutex while it runs (packaging/windows/running_windows.cpp).
!define RUNNING_MUTEX "QuintaroInEsecuzione"
; 0x00100000 is SYNCHRONIZE, enough to see that the mutex exists.
!macro WAIT_UNTIL_CLOSED WHAT
  retry:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
  StrCmp $0 0 closed
  System::Call 'kernel32::CloseHandle(p r0)'
  ; Retry and Cancel read Riprova and Annulla on an Italian system; a silent run gives up.
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} è aperto. Chiudilo, poi scegli Riprova per continuare ${WHAT}, o Annulla per uscire." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
  closed:
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro WAIT_UNTIL_CLOSED "l'installazione"
FunctionEnd

Function CreateDesktopShortcut
  ; The shortcut starts the program in the folder that is current now: its own.
  SetOutPath "$INSTDIR"
  CreateShortCut "$DESKTOP\${NAME}.lnk" "$INSTDIR\Quintaro.exe" "" "$INSTDIR\Quintaro.exe" 0
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro WAIT_UNTIL_CLOSED "la disinstallazione"
FunctionEnd

Section "Quintaro" main
  SectionIn RO
  ; Every file of the portable folder, one File line each (made by scripts/windows).
  !include "${LISTS}\install.nsh"
  WriteUninstaller "$INSTDIR\Disinstalla.exe"
  ; The file lists leave the last subfolder current; the shortcut's working folder is the install folder.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\Quintaro.exe" "" "$INSTDIR\Quintaro.exe" 0

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quintaro.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Disinstalla.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Disinstalla.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  ; Only what the installer put there: the settings (in %LOCALAPPDATA%\Quintaro)
  ; and any spin list saved inside the folder stay, and a folder that is not
  ; empty stays with them.
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\Disinstalla.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
