#pragma once

// The host framework as the dialog sees it: components, services, message
// boxes, busy animation and cursor. One include point for the module.

#include <core/clientdataset.h>
#include <core/dateformat.h>
#include <core/exceptions.h>
#include <core/messages.h>
#include <core/tdatetime.h>
#include <core/texts.h>

#include <framework/adoibquery.h>
#include <framework/busyindicator.h>
#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>
#include <framework/moduleloader.h>
#include <framework/netconnection.h>
#include <framework/screencursor.h>

#include <framework/widgets/btnpesquisa.h>
#include <framework/widgets/buttonflat.h>
#include <framework/widgets/colors.h>
#include <framework/widgets/dateeditplus.h>
#include <framework/widgets/dbgrid.h>
#include <framework/widgets/image.h>
#include <framework/widgets/label.h>
#include <framework/widgets/maskedit.h>
#include <framework/widgets/padrimportexport.h>
#include <framework/widgets/panel.h>
#include <framework/widgets/picklist.h>
