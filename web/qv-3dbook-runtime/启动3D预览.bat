@echo off
setlocal
cd /d "%~dp0"
"C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe" -NoLogo -NoProfile -ExecutionPolicy Bypass -File "%~dp0serve-3d-preview.ps1"
if errorlevel 1 pause
