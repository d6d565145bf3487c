; Per-user setup of TRAXELON: no elevation, installs into %LOCALAPPDATA%\Programs\TRAXELON,
; adds a Start-menu shortcut and an Apps & features entry under HKCU, and writes uninstall.exe.
; Built by CMake's "installer" target, which passes VERSION (0.4.0), VERSION4 (0.4.0.0), EXE (the
; built traxelon.exe) and OUTFILE. Silent: /S; another folder: /D=<folder> as the last argument.
;
; A running copy of the installed exe is ended before its file is replaced or removed. We look
; for it by its full image path (so a portable copy elsewhere is left running) and end it with
; TerminateProcess through the System plug-in, which works the same on Windows and under Wine.
; TRAXELON runs elevated, so a setup without elevation may be refused that right: the exe's file
; then stays locked, and we ask the user to quit it (silent runs give up, exit code 2) instead of
; leaving a half-replaced or half-removed installation behind.

!ifndef VERSION | VERSION4 | EXE | OUTFILE
  !error "makensis needs -DVERSION=, -DVERSION4=, -DEXE= and -DOUTFILE= (use the installer target)"
!endif

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "TRAXELON"
!define PUBLISHER "TRAXELON"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "traxelon.ico"
!define MUI_UNICON "traxelon.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The exe asks for administrator rights in its manifest; CreateProcess (MUI's default) refuses
; such a program from an unelevated setup, ShellExecute shows the consent prompt instead.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

!define STILL_RUNNING "${PRODUCT} is running and could not be ended. Quit it (its tray icon: Quit ${PRODUCT}, or close its window), then choose Retry."

; Ends every process whose image is $INSTDIR\traxelon.exe and waits for each to go (up to 5 s).
; Processes it may not open or end are left alone; the caller notices the locked file.
!macro END_INSTALLED_COPY un
Function ${un}EndInstalledCopy
  GetFullPathName $R0 "$INSTDIR\traxelon.exe"
  System::Call 'kernel32::GetLongPathNameW(w R0, w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $R0 $R1
  ${EndIf}
  ; TH32CS_SNAPPROCESS
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .R3'
  ${If} $R3 P= -1
    Return
  ${EndIf}
  ; PROCESSENTRY32W as laid out for x64 (568 bytes): dwSize, cntUsage, th32ProcessID, padding,
  ; th32DefaultHeapID, th32ModuleID, cntThreads, th32ParentProcessID, pcPriClassBase, dwFlags,
  ; szExeFile[260], padding.
  System::Call '*(i 568, i, i, i, l, i, i, i, i, i, &w260, i) p .R4'
  System::Call 'kernel32::Process32FirstW(p R3, p R4) i .R5'
  ${DoWhile} $R5 <> 0
    System::Call '*$R4(i, i, i .R6, i, l, i, i, i, i, i, &w260 .R7)'
    ${If} $R7 == "traxelon.exe"
      ; PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE
      System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i R6) p .R8'
      ${If} $R8 P<> 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p R8, i 0, w .R9, *i ${NSIS_MAX_STRLEN}) i .R2'
        ${If} $R2 <> 0
        ${AndIf} $R9 == $R0
          DetailPrint "Ending the running ${PRODUCT} (process $R6)"
          System::Call 'kernel32::TerminateProcess(p R8, i 1)'
          System::Call 'kernel32::WaitForSingleObject(p R8, i 5000)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R8)'
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::Process32NextW(p R3, p R4) i .R5'
  ${Loop}
  System::Free $R4
  System::Call 'kernel32::CloseHandle(p R3)'
FunctionEnd
!macroend
!insertmacro END_INSTALLED_COPY ""
!insertmacro END_INSTALLED_COPY "un."

; Leaves $0 = 1 when $INSTDIR\traxelon.exe is gone (or never was), 0 when it could not be
; removed because a copy that could not be ended still runs it (and the user gave up).
!macro REMOVE_PROGRAM_FILE un
Function ${un}RemoveProgramFile
  retry:
  Call ${un}EndInstalledCopy
  Delete "$INSTDIR\traxelon.exe"
  ${IfNot} ${FileExists} "$INSTDIR\traxelon.exe"
    StrCpy $0 1
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${STILL_RUNNING}" /SD IDCANCEL IDRETRY retry
  DetailPrint "${PRODUCT} is still running and its program file is in use."
  StrCpy $0 0
FunctionEnd
!macroend
!insertmacro REMOVE_PROGRAM_FILE ""
!insertmacro REMOVE_PROGRAM_FILE "un."

Function StartProgram
  SetOutPath "$INSTDIR"
  ExecShell "" "$INSTDIR\traxelon.exe"
FunctionEnd

Section "${PRODUCT}"
  SectionIn RO
  Call RemoveProgramFile
  ${If} $0 = 0
    Abort "${PRODUCT} is still running; nothing was changed."
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=traxelon.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\traxelon.exe" "" "$INSTDIR\traxelon.exe" 0

  ; Size of what we installed, in KB as Apps & features expects.
  FileOpen $3 "$INSTDIR\traxelon.exe" r
  FileSeek $3 0 END $1
  FileClose $3
  FileOpen $3 "$INSTDIR\uninstall.exe" r
  FileSeek $3 0 END $4
  FileClose $3
  IntOp $1 $1 + $4
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\traxelon.exe"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Only our own files go, and the folder only when that leaves it empty: /D= may have pointed at
; a folder that holds other things. The settings in %APPDATA%\GlintMeter are never touched.
Section "Uninstall"
  Call un.RemoveProgramFile
  ${If} $0 = 0
    ; The program keeps its file and so its uninstaller and its whole entry, so the uninstall
    ; can be run again once it has been quit.
    Call un.EntryIsOurs
    ${If} $1 = 1
      Delete "${SHORTCUT}"
    ${EndIf}
    Abort "${PRODUCT} is still running; it stays installed. Quit it and uninstall again."
  ${EndIf}

  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Call un.EntryIsOurs
  ${If} $1 = 1
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINST_KEY}"
  ${EndIf}
SectionEnd

; $1 = 1 unless the Apps & features entry and the shortcut belong to another installed copy: a
; later install into another folder took them over, and that folder still has its uninstaller.
; (Compared after our own files are gone, so the same folder under another spelling is ours.)
Function un.EntryIsOurs
  StrCpy $1 1
  ReadRegStr $2 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $2 != ""
  ${AndIf} $2 != $INSTDIR
  ${AndIf} ${FileExists} "$2\uninstall.exe"
    StrCpy $1 0
  ${EndIf}
FunctionEnd
