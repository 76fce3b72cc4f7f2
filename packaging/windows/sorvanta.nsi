; The per-user installer of sorvanta for 64-bit Windows, built by
; scripts/windows/make-windows.sh with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DDEFINES=installer-defines.nsh -DFILES=files.nsh
;            -DLICENSE=copyright -DICON=sorvanta-windows.ico -DOUTFILE=setup.exe sorvanta.nsi
; DEFINES (VERSION, PUBLISHER, COPYRIGHT) is written by the CMake build
; (packaging/CMakeLists.txt), FILES by scripts/windows/installer-files.py
; from the gathered folder. No administrator rights: everything goes into the user's own
; folders and registry hive. "/S" installs and uninstalls without a word.

Unicode true
; Debian's makensis builds 32-bit installers otherwise, which a 64-bit-only
; system (and Debian's wine64) cannot run.
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestSupportedOS all

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\sorvanta"
!include "${DEFINES}"
!include "${FILES}"
!include MUI2.nsh
!include LogicLib.nsh

Name "sorvanta ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\sorvanta"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "sorvanta ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "sorvanta"
VIAddVersionKey /LANG=0 "FileDescription" "sorvanta ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) ${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\sorvanta.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The pages follow the system's language: Japanese where it is Japanese,
; otherwise English, the first one named.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

Section "sorvanta"
  SetShellVarContext current
  ; An installed version, wherever it went, is removed first by its own
  ; uninstaller (run in place, so it can be deleted after), so nothing of
  ; it stays behind beside the new files.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts the program in the user's own folder.
  SetOutPath "$PROFILE"
  CreateShortcut "$SMPROGRAMS\sorvanta.lnk" "$INSTDIR\sorvanta.exe" "" "$INSTDIR\sorvanta.exe" 0
  SetOutPath "$INSTDIR"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "sorvanta"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\sorvanta.exe",0'
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; Exactly the files the installer put there, then their folders if they
  ; are left empty: whatever a user added stays.
  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\sorvanta.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
