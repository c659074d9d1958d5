// Module attrib: writing and reading sysfs attributes.
#ifndef KVPOWERD_ATTRIB_H
#define KVPOWERD_ATTRIB_H

// Writes p_Count bytes to the file; the write's result (bytes, or -1).
// With p_PrintError an open failure is reported.
int WriteAttribute(const char *p_Attr, const char *p_Buffer, int p_Count, int p_PrintError);
// Reads at most p_Count bytes, cuts the text at its first newline; the
// number of bytes read, or -1.
int ReadAttribute(const char *p_Attr, char *p_Buffer, int p_Count, int p_PrintError);

#endif
